// A request to end the run early (from a signal handler), honoured between
// commands: a command the board has begun is always carried to its end, so
// the board is never left waiting for the rest of a row.
#pragma once

// Safe to call from a signal handler.
void RequestStop();
bool StopRequested();
// Test hook: forget an earlier request.
void ClearStopRequest();

// The failure text of a stage that ended on a stop request.
constexpr const char *kStopErrorText = "interrupted";

struct FtDevice;
// True when a stop was asked for, with that recorded in the link's ErrorText.
bool StopRecorded(FtDevice *link);
