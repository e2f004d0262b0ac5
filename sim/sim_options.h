// hexflash-sim's command line: the boards, the line rate, the dump, and
// either a command to run or --serve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"

extern const char kSimUsage[];

struct SimOptions {
  uint32_t baud = 0;
  std::string dump;
  std::string events;  // --events FILE: the boards' events appended there
  std::vector<BoardConfig> boards;  // at least one once parsed
  bool serve = false;
  std::vector<char *> command;
};

// False after printing a one-line reason; *help set when usage was asked for.
bool ParseSimOptions(int argc, char **argv, SimOptions *opts, bool *help);

// With several boards each dump gets the board's number before the extension:
// mem.hex gives mem-1.hex, mem-2.hex, ...
std::string DumpPath(const std::string &base, size_t index, size_t boards);

// Prints "hexflash-sim: MESSAGE" on standard error; returns false.
bool SimRefuse(const std::string &message);
