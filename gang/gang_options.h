// The gang's command line and the slots it names.
#pragma once

#include <string>
#include <vector>

struct GangOptions {
  std::vector<std::string> ports;  // --port, in order
  std::string log;                 // --log, handed on as HEXFLASH_LOG
  std::string out;                 // --out; empty: a new folder named by date and time
  int jobs = 0;                    // --jobs; 0: every slot at once
  bool help = false;
  // MODE FILE [DEVICE_ID [CHILD_ID]], or --verify FILE, --read or --start
  // and the IDs.
  std::vector<std::string> toolArgs;
};

// False with a one-line reason for a usage error.
bool ParseGangOptions(int argc, char **argv, GangOptions *options, std::string *error);

// The slots to program: --port, else HEXFLASH_PORTS (':'-separated, empty
// entries skipped), else HEXFLASH_PORT, else the adapters hexflash would find.
// On Windows a slot is an adapter's serial number: --port, else the serial
// numbers of the adapters hexflash would find.
std::vector<std::string> SlotPorts(const GangOptions &options);

extern const char kGangUsage[];
// Why there are no slots.
extern const char kNoSlots[];

// The arguments of slot K's hexflash: toolArgs, with --read given the
// slot's own file DIR/slot-K.hex.
std::vector<std::string> SlotToolArgs(const GangOptions &options, const std::string &outDir,
                                      int slot);
