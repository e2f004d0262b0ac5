// Runs build/hexflash as a real process (no shell) in a chosen folder and
// environment, capturing both output streams.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

// Far above any run that gets no further than the reader or an empty
// adapter list; a hang shows as killed instead of stalling the suite.
constexpr int kToolLimitMs = 20000;

// args exclude the program name; env entries are NAME=VALUE and are added to
// this process's environment without its HEXFLASH_ settings. A runAsUid of 0
// or more runs the tool as that user (needs root).
inline ProcessResult RunTool(const std::vector<std::string> &args,
                             const std::vector<std::string> &env, const std::string &cwd = "",
                             int runAsUid = -1) {
  std::vector<std::string> argv{HEXFLASH_BINARY_DIR "/hexflash"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildSetup setup;
  setup.cwd = cwd;
  setup.runAsUid = runAsUid;
  return ChildProcess(argv, CleanEnvironment(env), setup).Finish(kToolLimitMs);
}

// The environment for a run past the reader: the serial backend listing no
// adapters, so no real adapter is ever touched.
inline std::vector<std::string> NoAdapters() { return {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS="}; }

// hexflash on the serial backend, under hexflash-sim with the simulator's
// options `sim` (none: hexflash alone); env is added as for RunTool.
inline ProcessResult RunUnderSim(const std::vector<std::string> &sim,
                                 const std::vector<std::string> &args,
                                 const std::vector<std::string> &env) {
  std::vector<std::string> argv;
  if (!sim.empty()) {
    argv = {HEXFLASH_BINARY_DIR "/hexflash-sim"};
    argv.insert(argv.end(), sim.begin(), sim.end());
    argv.push_back("--");
  }
  argv.push_back(HEXFLASH_BINARY_DIR "/hexflash");
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> all = {"HEXFLASH_LINK=serial"};
  all.insert(all.end(), env.begin(), env.end());
  return ChildProcess(argv, CleanEnvironment(all)).Finish(kToolLimitMs);
}
