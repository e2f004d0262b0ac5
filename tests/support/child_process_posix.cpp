/*
 * Starts a program with both outputs on pipes and collects them against a deadline. The
 * constructor forks and keeps the read ends; ReadLine and WaitForOutput gather standard output in
 * a shared buffer, which Finish starts from before it drains both pipes and reaps the child. A pid
 * of -1 marks a child that never started or is already reaped, and the other methods then do
 * nothing.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>

extern char **environ;

namespace {

// Never negative, since poll takes a negative timeout as no limit.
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
  // An interrupted read counts as still open, so the caller polls again.
  return got > 0 || (got < 0 && errno == EINTR);
}

// Built before the fork: the child only calls what is safe there.
std::vector<char *> Pointers(const std::vector<std::string> &items) {
  // The pointers borrow from items, which must outlive them; execve needs the closing null.
  std::vector<char *> out;
  for (const std::string &s : items) out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

void CloseAll(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

bool SameName(const std::string &entry, const std::string &name) {
  // The '=' must follow directly, so HEX does not match HEXFLASH_LINK=serial.
  return entry.compare(0, name.size(), name) == 0 && entry.size() > name.size() &&
         entry[name.size()] == '=';
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv,
                           const std::vector<std::string> &env, const ChildSetup &setup) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  // Close-on-exec keeps the pipes' original descriptors out of the new program; the dup2 copies on
  // 1 and 2 survive the exec.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    CloseAll({out[0], out[1], err[0], err[1]});
    return;
  }
  std::vector<char *> args = Pointers(argv);
  std::vector<char *> envp = Pointers(env);
  pid_ = fork();
  if (pid_ == 0) {
    if (setup.terminal.empty()) {
      setpgid(0, 0);
    } else {
      const int tty = setsid() < 0 ? -1 : open(setup.terminal.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
      close(tty);
    }
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
    if (setup.runAsUid >= 0) {
      const uid_t uid = static_cast<uid_t>(setup.runAsUid);
      // Groups go first: after setuid the process may no longer change them.
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0) {
        _exit(126);
      }
    }
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // No window where a kill misses it (setsid makes the group itself).
  if (pid_ > 0 && setup.terminal.empty()) setpgid(pid_, pid_);
  // The parent must drop its write ends, or the pipes would never reach end of file.
  CloseAll({out[1], err[1]});
  if (pid_ < 0) {
    CloseAll({out[0], err[0]});
    return;
  }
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
      // Text after the line break stays buffered for the next call or for Finish.
      outSoFar_.erase(0, nl + 1);
      return true;
    }
    if (pid_ <= 0) return false;
    pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0 || !Take(out_, &outSoFar_)) return false;
  }
}

bool ChildProcess::WaitForOutput(const std::string &text, std::string *soFar, int limitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (outSoFar_.find(text) != std::string::npos) {
      *soFar = outSoFar_;
      return true;
    }
    if (pid_ <= 0) return false;
    pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0 || !Take(out_, &outSoFar_)) return false;
  }
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

void ChildProcess::SignalGroup(int sig) {
  if (pid_ > 0) kill(-pid_, sig);
}

ProcessResult ChildProcess::Finish(int limitMs) {
  ProcessResult result;
  result.out = outSoFar_;
  if (pid_ <= 0) return result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    // poll skips a descriptor of -1 and leaves its revents 0, so a finished pipe no longer wakes
    // the loop.
    pollfd fds[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
    int ready = poll(fds, 2, MsLeft(deadline));
    if (ready == 0) {
      result.killed = true;
      kill(-pid_, SIGKILL);
      break;
    }
    if (ready < 0) continue;
    // Any event leads to a read, because a hangup without data must still be seen as end of file.
    if (fds[0].revents != 0) outOpen = Take(out_, &result.out);
    if (fds[1].revents != 0) errOpen = Take(err_, &result.err);
  }
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  if (result.killed) kill(-pid_, SIGKILL);  // anything the child left behind
  // A child ended by SIGTERM (15) gives 143.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  CloseAll({out_, err_});
  out_ = err_ = -1;
  pid_ = -1;
  return result;
}

std::vector<std::string> CleanEnvironment(const std::vector<std::string> &changes) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "HEXFLASH_", 9) != 0) env.push_back(*e);
  }
  for (const std::string &change : changes) {
    // Without '=' find gives npos, so name is the whole change and it only unsets;
    // "HEXFLASH_LINK=serial" has a shorter name and is added after the old entry is erased.
    const std::string name = change.substr(0, change.find('='));
    for (auto it = env.begin(); it != env.end();) {
      it = SameName(*it, name) ? env.erase(it) : it + 1;
    }
    if (name.size() != change.size()) env.push_back(change);
  }
  return env;
}
