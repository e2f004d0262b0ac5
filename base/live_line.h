// A few words drawn on a terminal's standard error right after the text
// standard output left mid-line (a stage's label and marks), with the cursor
// put back where that text ended. Anything written next on either stream
// takes them back first, so the terminal ends up holding exactly what the
// two streams wrote. Nothing is drawn when standard error is not a terminal,
// nor when standard output is a pipe, whose text may reach the same screen
// at a moment nobody here knows.
#pragma once

#include <cstddef>
#include <string>

// True when ShowLive draws at all.
bool LiveLineWanted();
// Replaces what was drawn with text, cut to fit the line; stdoutColumn is
// where standard output's line stands (StdoutColumn), standard output
// already flushed.
void ShowLive(const std::string &text, size_t stdoutColumn);
// Takes back what was drawn; nothing when nothing is.
void ClearLive();
