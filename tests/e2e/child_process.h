// Runs a program as a real process with its output captured, killed (with
// everything it started) once its time limit has passed, so a hang fails a
// test instead of stalling it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
  int status = -1;      // exit status, 128 + signal when killed by one
  bool killed = false;  // the time limit ran out
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // argv[0] is a path; env entries are NAME=VALUE.
  ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env);
  ~ChildProcess();

  // Reads standard output up to and including the next line break; false
  // when none came within the limit.
  bool ReadLine(std::string *line, int limitMs);
  void Signal(int sig);
  // Waits for the end, collecting output; kills the process group after limitMs.
  ProcessResult Finish(int limitMs);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outSoFar_;
};

// The environment of this test without any HEXFLASH_ settings, plus extra.
std::vector<std::string> CleanEnvironment(const std::vector<std::string> &extra);
