// A program started with standard input, output or error closed would
// hand the first file it opens (a board's port, a log) the missing
// number, and its own text would go there: to the board. Each program
// calls this first, before it opens anything. One file per platform.
#pragma once

// Points each of descriptors 0, 1 and 2 that is closed at the null device,
// for this process only: a program it starts finds them closed.
void OpenClosedStandardDescriptors();

// Standard output was closed when the program started: what it wrote went
// nowhere.
bool StdoutWasClosed();
