// Runs build/hexflash as a real process (fork/exec, no shell) in a chosen
// folder and environment, capturing both output streams.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
  int status = -1;      // exit status; 128 + signal number when killed by one
  bool killed = false;  // still running after the time limit
  std::string out;
  std::string err;
};

// args exclude the program name; env entries are NAME=VALUE and are added to
// this process's environment without its HEXFLASH_ settings. A runAsUid of 0
// or more runs the tool as that user (needs root).
ToolRun RunTool(const std::vector<std::string> &args, const std::vector<std::string> &env,
                const std::string &cwd = "", int runAsUid = -1);

// The environment for a run past the reader: the serial backend listing no
// adapters, so no real adapter is ever touched.
std::vector<std::string> NoAdapters();

// A fresh folder per test, removed with its contents afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string &path, const std::string &content);

extern const std::string kBanner;
