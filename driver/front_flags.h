// Flags in front of the classic words, as users of other programmers type
// them: hexflash --port /dev/ttyUSB0 p fw.hex. Each is a word the old parser
// refused as a mode, and only before the mode or operation word; after it
// every word keeps its old place and meaning.
#pragma once

#include <string>

#include "driver/settings.h"

struct FrontFlags {
  int classicStart = 1;  // argv index of the first classic word
  bool quiet = false;    // -q: standard output only the last line
  bool verbose = false;  // -v: each adapter call on standard error
  std::string refused;   // why a flag was refused, for standard error
};

// Takes the flags from argv[1] on. A flag of the settings table sets its
// value in *settings over the environment's, so the flag and the variable
// are one setting. False (with flags->refused) for a flag that lacks its
// value; the words from classicStart on are then the old parser's.
bool TakeFrontFlags(int argc, char **argv, FrontFlags *flags, Settings *settings);
