// Runs a program as a real process with its output captured, killed (with
// everything it started) once its time limit has passed, so a hang fails a
// test instead of stalling it. POSIX only.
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

struct ChildSetup {
  std::string cwd;     // empty: this process's folder
  int runAsUid = -1;   // 0 or more: run as that user and group (needs root)
  // Not empty: a pty slave that becomes the child's controlling terminal, in
  // a session of its own whose one group is the terminal's foreground, as a
  // shell starts a command. Its output still goes to the pipes.
  std::string terminal;
};

class ChildProcess {
 public:
  // argv[0] is a path; env entries are NAME=VALUE and are all the child gets.
  // Standard input is /dev/null. A folder or user that cannot be taken ends
  // the child with status 126, a program that cannot run with 127.
  ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const ChildSetup &setup = ChildSetup());
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Reads standard output up to and including the next line break; false
  // when none came within the limit.
  bool ReadLine(std::string *line, int limitMs);
  // Reads standard output until what came so far (lines taken by ReadLine
  // aside) contains `text`, and gives it in *soFar; Finish still returns all
  // of it. False when the text did not come within the limit.
  bool WaitForOutput(const std::string &text, std::string *soFar, int limitMs);
  void Signal(int sig);
  pid_t pid() const { return pid_; }
  // To the child's whole process group, as a terminal's Ctrl-C is.
  void SignalGroup(int sig);
  // Waits for the end, collecting output; kills the process group after limitMs.
  ProcessResult Finish(int limitMs);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outSoFar_;
};

// This test's environment without its HEXFLASH_ settings, then each change:
// NAME=VALUE sets (in place of an inherited NAME), a bare NAME unsets.
std::vector<std::string> CleanEnvironment(const std::vector<std::string> &changes);
