// The lines on standard error for a link that failed under a run: which
// port, and what happened (base/diagnostics prints them).
#pragma once

#include <string>

#include "base/diagnostics.h"

// After a primitive of the link failed during UNIT ("the erase of block
// 0x0040", "the greeting"): one line on standard error that names the port
// and says what happened (the adapter went away, the board stopped
// answering, the adapter stopped taking data, or the call's status).
void DiagnoseLinkFailure(const std::string &unit);

// The last primitive failed only because its time-out ran out.
bool LinkTimedOut();

// "5 s": the reply time-out as the lines name it.
std::string TimeoutWords();
