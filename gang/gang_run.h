// The gang's run: every slot's hexflash started (at most --jobs at a time,
// and only while descriptors are free), its output kept and followed, its
// run record read, and the table at the end.
#pragma once

#include <string>
#include <vector>

#include "gang/gang_options.h"

struct GangSetup {
  std::vector<std::string> slots;
  std::string tool;
  std::vector<std::string> toolArgs;  // FILE already replaced by what each slot reads
  std::string outDir;
  int userLog = -1;     // where every record is copied; -1: nowhere
  std::string userLogPath;
};

// 0 when every slot passed; 1 when any failed or a stop request came.
int RunGang(const GangOptions &options, const GangSetup &setup);
