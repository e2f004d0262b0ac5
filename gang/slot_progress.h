// What one slot's hexflash has got to, read from its output as it arrives.
#pragma once

#include <string>

struct SlotProgress {
  std::string stage = "start";  // file, select, erase, write, read, verify, run
  int marks = 0;                // progress marks in the current stage
  std::string errorLine;        // the first "Error:..." line, once complete
  std::string line;             // the line so far
};

// Takes the next bytes; true when the stage changed (an event to report).
bool FeedProgress(SlotProgress *progress, const char *bytes, size_t count);
