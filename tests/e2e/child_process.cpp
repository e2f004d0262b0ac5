/*
 * Starts a program in its own process group with output and errors on pipes, then collects both
 * until they close or a deadline passes. ReadLine may take lines first; what it read beyond them
 * waits in outSoFar_, which Finish puts ahead of the rest. Finish reaps the child and resets pid_,
 * so the destructor acts only on a child not yet finished.
 */
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char **environ;

namespace {

// A passed deadline gives 0, because poll takes a negative timeout as no limit at all.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Appends what is readable; false at end of file.
bool Take(int fd, std::string *into) {
  char buffer[4096];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) into->append(buffer, static_cast<size_t>(got));
  return got > 0 || (got < 0 && errno == EINTR);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv,
                           const std::vector<std::string> &env) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // Its own group lets Finish kill by -pid_, reaching what the child started but not the test
    // itself.
    setpgid(0, 0);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    // Reached only when execve fails; _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);  // no window where a kill misses it
  // While the parent held these write ends, the pipes would not reach end of file and Finish would
  // run to its limit.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Finish(0);
}

bool ChildProcess::ReadLine(std::string *line, int limitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    size_t nl = outSoFar_.find('\n');
    if (nl != std::string::npos) {
      *line = outSoFar_.substr(0, nl + 1);
      outSoFar_.erase(0, nl + 1);
      return true;
    }
    pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0 || !Take(out_, &outSoFar_)) return false;
  }
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

ProcessResult ChildProcess::Finish(int limitMs) {
  ProcessResult result;
  result.out = outSoFar_;
  if (pid_ <= 0) return result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    // poll skips an fd of -1; a closed stream left in the set would wake the loop again and again.
    pollfd fds[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
    int ready = poll(fds, 2, MsLeft(deadline));
    if (ready == 0) {
      result.killed = true;
      kill(-pid_, SIGKILL);
      break;
    }
    if (ready < 0) continue;
    if (fds[0].revents != 0) outOpen = Take(out_, &result.out);
    if (fds[1].revents != 0) errOpen = Take(err_, &result.err);
  }
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  if (result.killed) kill(-pid_, SIGKILL);  // anything the child left behind
  // A child ended by SIGKILL gives 128 + 9 = 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  close(out_);
  close(err_);
  pid_ = -1;
  return result;
}

std::vector<std::string> CleanEnvironment(const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    // The nine characters include the underscore: HEXFLASH_LOG=x is dropped, HEXFLASH=x is kept.
    if (std::strncmp(*e, "HEXFLASH_", 9) != 0) env.push_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}
