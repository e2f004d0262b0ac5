// Everything the tool shows the user on standard output goes through here,
// so each label, mark and failure line has one shape and one flush rule.
// Diagnostics on standard error live in base/diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define HEXFLASH_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define HEXFLASH_PRINTF_LIKE(f, a)
#endif

// The text as it stands, then a flush: the user sees each step as it starts
// and ends, not when the buffer fills.
void Say(const char *text);
void Sayf(const char *format, ...) HEXFLASH_PRINTF_LIKE(1, 2);

// Without a flush: the selection's own lines and the adapter list are carried
// out by the next flush.
void Print(const char *format, ...) HEXFLASH_PRINTF_LIKE(1, 2);
void Flush();

// A stage of fullUnits units marks every step-th unit: about ten marks at
// most, every unit when there are fewer than ten.
uint32_t MarkStep(uint32_t fullUnits);
// One '*', flushed.
void Mark();
// A '*' after the unit with 1-based number unitNumber when it is due.
void MarkUnit(uint32_t unitNumber, uint32_t step);

// PREFIX TEXT and a line break, flushed; TEXT may end in a line break of its
// own. TEXT is also handed to the recorder, if one is set.
void FailLine(const char *prefix, const char *text);
// The run log keeps the failure line through this, so the reader, the link
// and the loader print without depending on the log.
void SetFailLineRecorder(void (*record)(const char *text));

// True when standard output's last text did not end its line (a label or a
// mark). A diagnostic sharing the file or terminal then starts on a fresh
// line of its own, so it never lands inside a line of marks.
bool StdoutMidLine();
// The shared file has been taken to a fresh line by someone else (a
// diagnostic's own line break): standard output's next text starts a line.
void StdoutLineBroken();
// Characters standard output has put on its current line.
size_t StdoutColumn();

// -q: from here on standard output gets only the failure line (without the
// line break some start with), or, at QuietEnd, the last line printed.
void SetQuietOutput();
// The end of the run: in quiet output without a failure line, its last line.
void QuietEnd();

// Called once when a write to standard output fails because its reader has
// gone (EPIPE, as with "| head -1"): the run takes that as a stop request
// rather than dying with the board between two halves of a command. The
// SIGPIPE that would end the process first is ignored by
// IgnoreBrokenPipeSignal (base/broken_pipe.h).
void SetOutputLostHandler(void (*handler)());

// Flushes standard output and tells whether all it was given got there:
// false when a write failed (*error its errno: ENOSPC for /dev/full, EPIPE
// for a reader gone) or standard output was closed at start (EBADF).
bool StdoutDelivered(int *error);
