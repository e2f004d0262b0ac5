// A word on standard error for each command line the tool refuses, and for
// an ID it reads otherwise than it was probably meant; standard output keeps
// its old line.
#pragma once

#include "driver/command_line.h"

// After the refusal's line: what was wrong and what to type. argv holds the
// classic words from argv[1] on (the flags in front already taken).
void ExplainRefusal(ArgsResult result, int argc, char **argv);

// "ID '0x10' is read as 0 (IDs are decimal)" for each ID that is not plain
// decimal from 0 to 255.
void WarnOddIds(const RunSettings &settings);
