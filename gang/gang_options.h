// The gang's command line and the slots it names.
#pragma once

#include <string>
#include <vector>

struct GangOptions {
  std::vector<std::string> ports;  // --port, in order
  std::string log;                 // --log: where every slot's record is copied
  std::string out;                 // --out; empty: a new folder named by date and time
  int jobs = 0;                    // --jobs; 0: every slot at once
  bool help = false;
  std::vector<std::string> toolArgs;  // MODE FILE [DEVICE_ID [CHILD_ID]]
};

// False with a one-line reason for a usage error.
bool ParseGangOptions(int argc, char **argv, GangOptions *options, std::string *error);

extern const char kGangUsage[];
