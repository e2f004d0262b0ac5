// What one slot's hexflash has got to, read from its output as it arrives.
#pragma once

#include <string>
#include <vector>

struct SlotProgress {
  std::string stage = "start";  // file, select, erase, write, read, verify, run
  int marks = 0;                // progress marks in the current stage
  std::string errorLine;        // the first "Error:..." line, once complete
  std::string line;             // the line so far
};

// Takes the next bytes; each stage they enter is added to entered, in order
// (several may arrive in one read).
void FeedProgress(SlotProgress *progress, const char *bytes, size_t count,
                  std::vector<std::string> *entered);
