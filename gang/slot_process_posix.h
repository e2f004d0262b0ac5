// One slot's hexflash as a child process, its output on a pipe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SlotChild {
  pid_t pid = -1;
  int output = -1;  // read end: the child's standard output and error, in order
};

// The hexflash to run: HEXFLASH_TOOL, else the one beside this program.
std::string FindTool(const char *argv0);

// Starts tool with args, HEXFLASH_PORT=port and (when log is not empty)
// HEXFLASH_LOG=log; standard input is /dev/null. False when it cannot start.
bool StartSlot(const std::string &tool, const std::vector<std::string> &args,
               const std::string &port, const std::string &log, SlotChild *child);
