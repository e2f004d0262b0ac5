// A program started with standard input, output or error closed would
// hand the first file it opens (a board's port, a log) the missing
// number, and its own text would go there: to the board. Each program
// calls this first, before it opens anything. One file per platform.
#pragma once

// Points each of descriptors 0, 1 and 2 that is closed at the null device,
// for this process only: a program it starts finds them closed.
void OpenClosedStandardDescriptors();

// Descriptor fd (0, 1 or 2) was closed when the program started: what is
// written to it goes nowhere, and a name for it (/dev/stdout) names nothing.
bool ClosedAtStart(int fd);
