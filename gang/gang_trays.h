// One tray of boards, or with --repeat tray after tray on the same ports:
// after each tray its table, the running totals, and a wait for Enter (next
// tray) or q (stop) on the terminal.
#pragma once

#include <string>

#include "gang/gang_input.h"
#include "gang/gang_options.h"
#include "gang/gang_run.h"

struct TrayTotals {
  int trays = 0;
  int boards = 0;
  int passed = 0;
  int failed = 0;
};

// "trays T, boards B: P PASS, F FAIL, yield Y%" (yield to one decimal).
std::string TotalsLine(const TrayTotals &totals);

// input: what each slot reads (null for --read and --start). The exit
// status: 0 when every board of every tray passed and no tray was stopped,
// 1 otherwise, 2 when the first tray could not be set up.
int RunTrays(const GangOptions &options, const GangSetup &setup, GangInput *input,
             const std::string &gangRun);
