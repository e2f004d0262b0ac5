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
  std::vector<std::string> toolArgs;  // MODE FILE [DEVICE_ID [CHILD_ID]]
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
