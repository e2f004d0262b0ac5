/*
 * Starts one slot's hexflash by fork and exec, with both its output streams on one pipe. The
 * parent builds the arguments and environment first, leaving the child to wire its descriptors and
 * replace itself. On success the caller owns the pid and the pipe's read end; nothing here waits
 * for the one or closes the other.
 */
#include "gang/slot_process_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

// The '=' test keeps HEXFLASH_PORT from also matching a HEXFLASH_PORTS entry.
bool Named(const char *entry, const char *name) {
  const size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// This process's environment with the slot's port (and log) in place of the
// gang's own, so each hexflash sees exactly one adapter.
std::vector<std::string> SlotEnvironment(const std::string &port, const std::string &log) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    if (Named(*e, "HEXFLASH_PORT") || Named(*e, "HEXFLASH_PORTS")) continue;
    // With no log given, an inherited HEXFLASH_LOG passes through to the slot.
    if (!log.empty() && Named(*e, "HEXFLASH_LOG")) continue;
    env.push_back(*e);
  }
  env.push_back("HEXFLASH_PORT=" + port);
  if (!log.empty()) env.push_back("HEXFLASH_LOG=" + log);
  return env;
}

// The pointers lead into words itself, which must stay alive and unchanged until exec; the null
// ends the list as exec requires.
std::vector<char *> Pointers(std::vector<std::string> &words) {
  std::vector<char *> pointers;
  for (std::string &w : words) pointers.push_back(&w[0]);
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string FindTool(const char *argv0) {
  const char *chosen = std::getenv("HEXFLASH_TOOL");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  std::string self;
  char path[PATH_MAX];
  // readlink adds no terminator, so the length it returns sets the end of the path.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    self.assign(path, static_cast<size_t>(n));
  } else if (std::strchr(argv0, '/') != nullptr) {
    self = argv0;
  } else {
    return "hexflash";  // found on PATH, as this program was
  }
  return self.substr(0, self.rfind('/') + 1) + "hexflash";
}

bool StartSlot(const std::string &tool, const std::vector<std::string> &args,
               const std::string &port, const std::string &log, SlotChild *child) {
  int fds[2];
  // Close-on-exec keeps these ends out of other slots' programs, where a stray write end would
  // hold back this pipe's end of file. The dup2 copies at 1 and 2 do not inherit the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Everything the child needs is made before fork: only exec-safe calls after.
  std::vector<std::string> argvWords = {tool};
  argvWords.insert(argvWords.end(), args.begin(), args.end());
  std::vector<std::string> envWords = SlotEnvironment(port, log);
  std::vector<char *> argvPointers = Pointers(argvWords);
  std::vector<char *> envPointers = Pointers(envWords);
  const bool onPath = tool.find('/') == std::string::npos;
  const std::string failed = "hexflash-gang: cannot run " + tool + "\n";

  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    if (onPath) {
      // execvp searches PATH but takes its environment from environ; only the child's copy
      // changes.
      environ = envPointers.data();
      execvp(argvPointers[0], argvPointers.data());
    } else {
      execve(argvPointers[0], argvPointers.data(), envPointers.data());
    }
    (void)!write(2, failed.data(), failed.size());
    _exit(127);
  }
  // While the parent held a write end, reading would never reach end of file.
  close(fds[1]);
  child->pid = pid;
  child->output = fds[0];
  return true;
}
