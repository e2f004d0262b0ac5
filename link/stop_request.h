// A request to end the run early (from a signal handler), honoured between
// commands: a command the board has begun is always carried to its end, so
// the board is never left waiting for the rest of a row. The selection's
// waits for an answer and the waits of a control-line sequence are the
// exception: the board is in the middle of nothing there, so a stop ends
// them at once.
#pragma once

#include "link/ft_device.h"

// Safe to call from a signal handler.
void RequestStop();
bool StopRequested();
// Test hook: forget an earlier request.
void ClearStopRequest();

// While set (the selection, around its waits for the board's answer), an
// adapter read that waits ends early on a stop request, with what it has so
// far. The backends look at the request at least every kStopSliceMs.
void SetStopEndsWait(bool on);
bool StopEndsWait();
constexpr unsigned kStopSliceMs = 20;

// Sleeps ms in slices of kStopSliceMs, ending early on a stop request: for
// the waits in which the board is in the middle of nothing.
void SleepUnlessStopped(unsigned ms);

// The failure text of a stage that ended on a stop request.
constexpr const char *kStopErrorText = "interrupted";

// True when a stop was asked for, with that recorded in the link's ErrorText.
// Inline: the backends below the link object look at the request too, and
// the flag's own file must call nothing above them.
inline bool StopRecorded(FtDevice *link) {
  if (!StopRequested()) return false;
  link->SetError("%s", kStopErrorText);
  return true;
}
