// The gang's command line and the slots it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GangOptions {
  std::vector<std::string> ports;  // --port, in order
  std::string log;                 // --log FILE: where every slot's record is copied
  std::string logDatabase;         // --log URI: the database every record goes to
  std::string out;                 // --out; empty: a new folder named by date and time
  int jobs = 0;                    // --jobs; 0: every slot at once
  bool help = false;
  bool repeat = false;             // --repeat: tray after tray
  // --numbers ADDR:FILE: FILE holds the next number, ADDR takes it (or
  // ADDR:URI, a database's sequence).
  bool numbered = false;
  uint32_t numberAddress = 0;
  std::string numbersFile;
  std::string numbersDatabase;     // --numbers ADDR:URI, in place of FILE
  std::string sequence;            // --sequence NAME; empty: hexflash_number
  std::string sync;                // --sync URI: only send the queued records
  // MODE FILE [DEVICE_ID [CHILD_ID]], or --verify FILE, --read or --start
  // and the IDs.
  std::vector<std::string> toolArgs;
};

// False with a one-line reason for a usage error. DEVICE_ID and CHILD_ID
// come back as plain decimal, the way hexflash is given them.
bool ParseGangOptions(int argc, char **argv, GangOptions *options, std::string *error);

extern const char kGangUsage[];
// The line after a usage error's reason.
extern const char kGangShortUsage[];

// True for the first words of hexflash's other operations: --verify, --read
// and --start.
bool IsOperationWord(const std::string &word);

// The arguments of slot K's hexflash: toolArgs, with --read given the
// slot's own file DIR/slot-K.hex.
std::vector<std::string> SlotToolArgs(const std::vector<std::string> &toolArgs,
                                      const std::string &outDir, int slot);
