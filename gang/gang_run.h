// The gang's run: every slot's hexflash started (at most --jobs at a time,
// and only while descriptors are free), its output kept and followed, its
// run record read, and the table at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/settings.h"
#include "gang/gang_options.h"

struct LineSetup;

struct GangSetup {
  std::vector<std::string> slots;
  std::string gangRun;  // the id every record of this run carries
  // --numbers: slot K's board gets numbers[K - 1] at numberAddress.
  bool numbered = false;
  uint32_t numberAddress = 0;
  std::vector<uint32_t> numbers;
  std::string tool;
  Settings settings;  // the gang's own, handed on to every slot
  std::vector<std::string> toolArgs;  // FILE already replaced by what each slot reads
  std::string namedFile;  // FILE as the user named it; empty for --read, --start
  std::string outDir;
  int userLog = -1;     // where every record is copied; -1: nowhere
  std::string userLogPath;
  // A line of stations: numbers and records in a database; null: none.
  LineSetup *line = nullptr;
};

struct TrayResult {
  int passed = 0;
  int failed = 0;
  bool stopped = false;  // a stop request came while it ran
};

// Runs every slot once and prints the table; its records go to the user's
// log in slot order once all have ended.
TrayResult RunGang(const GangOptions &options, const GangSetup &setup);
