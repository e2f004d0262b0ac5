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
  // MODE FILE [DEVICE_ID [CHILD_ID]], or --verify FILE, --read or --start
  // and the IDs.
  std::vector<std::string> toolArgs;
};

// False with a one-line reason for a usage error.
bool ParseGangOptions(int argc, char **argv, GangOptions *options, std::string *error);

extern const char kGangUsage[];

// True for the first words of hexflash's other operations: --verify, --read
// and --start.
bool IsOperationWord(const std::string &word);

// The arguments of slot K's hexflash: toolArgs, with --read given the
// slot's own file DIR/slot-K.hex.
std::vector<std::string> SlotToolArgs(const std::vector<std::string> &toolArgs,
                                      const std::string &outDir, int slot);
