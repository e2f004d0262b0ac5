// The gang's run: every slot's hexflash started (at most --jobs at a time),
// its output kept and followed, and the table at the end.
#pragma once

#include <string>
#include <vector>

#include "gang/gang_options.h"

// 0 when every slot passed; 1 when any failed or a stop request came.
int RunGang(const GangOptions &options, const std::vector<std::string> &slots,
            const std::string &tool, const std::string &outDir);
