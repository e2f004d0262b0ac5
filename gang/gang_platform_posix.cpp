#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/broken_pipe.h"
#include "gang/gang_platform.h"
#include "gang/gang_slots.h"
#include "gang/slot_child.h"

extern char **environ;

namespace {

int stopPipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;

// Also wakes the wait for output, which is not restarted after a signal.
void OnResize(int) { resized = 1; }

void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!write(stopPipe[1], &byte, 1);
  errno = saved;
}

bool Executable(const std::string &path, std::string *why) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = S_ISDIR(info.st_mode) ? "is a folder, not a program" : "not a regular file";
    return false;
  }
  if (access(path.c_str(), X_OK) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

// In the child before exec: descriptors the gang itself was started with
// (a shell's, a test harness's) are not the slot's either.
void CloseFrom(int first) {
  if (CloseAllFrom(first)) return;
  struct rlimit limit;
  int last = 65536;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536) {
    last = static_cast<int>(limit.rlim_cur);
  }
  for (int fd = first; fd < last; ++fd) close(fd);
}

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

bool ToolRunnable(const std::string &tool, std::string *why) {
  if (tool.find('/') != std::string::npos) return Executable(tool, why);
  // Where execvp will look, so a missing tool is told once here and not as
  // exit 127 in every slot.
  const char *path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end == at ? "." : dirs.substr(at, end - at);
    const std::string candidate = dir + "/" + tool;
    std::string ignored;
    if (Executable(candidate, &ignored)) return true;
    at = end + 1;
  }
  *why = "not found on PATH";
  return false;
}

bool MakeOutFolder(const std::string &dir, bool mayExist, std::string *why) {
  if (mkdir(dir.c_str(), 0777) != 0) {
    const int error = errno;
    *why = std::strerror(error);
    if (error != EEXIST || !mayExist) {
      errno = error;
      return false;
    }
    struct stat info;
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      *why = "exists and is not a folder";
      errno = EEXIST;
      return false;
    }
    if (info.st_uid != geteuid()) {
      *why = "exists and belongs to another user";
      errno = EEXIST;
      return false;
    }
    DIR *listing = opendir(dir.c_str());
    bool empty = listing != nullptr;
    for (dirent *entry; empty && (entry = readdir(listing)) != nullptr;) {
      empty = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
    }
    if (listing != nullptr) closedir(listing);
    if (!empty) {
      *why = "exists and is not empty";
      errno = EEXIST;
      return false;
    }
  }
  // Asked as the files will be made: an unwritable folder is refused now,
  // not once per slot.
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

void RaiseFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int FreeDescriptors() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > 1000000) {
    return 1000000;
  }
  DIR *listing = opendir("/proc/self/fd");
  if (listing == nullptr) listing = opendir("/dev/fd");
  if (listing == nullptr) return static_cast<int>(limit.rlim_cur);
  int open = -1;  // the listing's own descriptor
  for (dirent *entry; (entry = readdir(listing)) != nullptr;) {
    if (entry->d_name[0] != '.') ++open;
  }
  closedir(listing);
  return static_cast<int>(limit.rlim_cur) - open;
}

bool StdoutIsTerminal() { return isatty(1) != 0; }

bool StdinIsTerminal() { return isatty(0) != 0; }

int WaitForAnswer(std::string *line) {
  line->clear();
  for (;;) {
    pollfd fds[2] = {{stopPipe[0], POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if ((fds[0].revents & POLLIN) != 0 && TakeStopRequest() != 0) return -1;
    if (fds[1].revents == 0) continue;
    char c = 0;
    const ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line->empty() ? 0 : 1;
    if (c == '\n') return 1;
    line->push_back(c);
  }
}

void DiscardTypedAhead() {
  if (isatty(0)) tcflush(0, TCIFLUSH);
}

namespace {

// Waits up to ms (counted on in *waited) for an exclusive lock on fd; false
// with *why naming path.
bool WaitForLock(int fd, const std::string &path, int ms, int *waited, std::string *why) {
  for (;; *waited += 20) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (*waited >= ms) {
      errno = EWOULDBLOCK;
      break;
    }
    usleep(20 * 1000);
  }
  *why = path + ": " +
         (errno == EWOULDBLOCK ? std::string("still locked by another run after ") +
                                     std::to_string(ms / 1000) + " s"
                               : std::string(std::strerror(errno)));
  return false;
}

}  // namespace

long long LockFile(const std::string &path, int ms, std::string *why) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    *why = path + ": " + std::strerror(errno);
    return -1;
  }
  int waited = 0;
  if (WaitForLock(fd, path, ms, &waited, why)) return fd;
  close(fd);
  return -1;
}

long long LockFileItself(const std::string &path, int ms, std::string *why) {
  // The lock is on the file, not on a name beside it, so every name that
  // reaches it (a symbolic link, a second hard link) meets the same lock.
  // A file renamed over the path while we waited is another file: its
  // holder is done, and the lock is taken again on the file there now.
  int waited = 0;
  for (;;) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      *why = path + ": " + std::strerror(errno);
      return -1;
    }
    struct stat held;
    const bool asked = fstat(fd, &held) == 0;
    if (!asked || !S_ISREG(held.st_mode)) {
      *why = path + ": " + (asked ? "not a regular file" : std::strerror(errno));
      close(fd);
      return -1;
    }
    if (!WaitForLock(fd, path, ms, &waited, why)) {
      close(fd);
      return -1;
    }
    struct stat now;
    if (stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      return fd;
    }
    close(fd);
  }
}

void UnlockFile(long long lock) {
  if (lock >= 0) close(static_cast<int>(lock));  // the lock goes with the descriptor
}

int TerminalColumns() {
  struct winsize size;
  if (ioctl(1, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WatchTerminalSize() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

bool TakeTerminalResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool CatchStopRequests() {
  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // A reader of the table that went away (| head) is no reason to leave
  // boards half-written: the write fails with EPIPE instead.
  IgnoreBrokenPipeSignal();
  // Each slot has its own process group, so a closed terminal reaches only
  // this process: it is passed on like the others.
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0 &&
         sigaction(SIGHUP, &action, nullptr) == 0;
}

int TakeStopRequest() {
  unsigned char sig = 0;
  return read(stopPipe[0], &sig, 1) == 1 ? sig : 0;
}

std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
  return env;
}

bool EnvironmentEntryIs(const std::string &entry, const char *name) {
  const size_t n = std::strlen(name);
  return entry.compare(0, n, name) == 0 && entry.size() > n && entry[n] == '=';
}

bool StartSlot(const std::string &tool, const std::vector<std::string> &args,
               const std::vector<std::string> &environment, SlotChild *child) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Opened here, close-on-exec: the child keeps only the copy on 0.
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) {
    const int error = errno;
    close(fds[0]);
    close(fds[1]);
    errno = error;
    return false;
  }
  // Everything the child needs is made before fork: only exec-safe calls after.
  std::vector<std::string> argvWords = {tool};
  argvWords.insert(argvWords.end(), args.begin(), args.end());
  std::vector<std::string> envWords = environment;
  std::vector<char *> argvPointers = Pointers(argvWords);
  std::vector<char *> envPointers = Pointers(envWords);
  const bool onPath = tool.find('/') == std::string::npos;
  const std::string failed = "hexflash-gang: cannot run " + tool + "\n";

  const pid_t gang = getpid();
  // The stop signals are held from before the fork until hexflash can
  // record them (it takes them once its handler is in place): a slot
  // stopped before then, or orphaned by a gang that died, still leaves its
  // record, and the gang's own handler never runs in the child.
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
  sigprocmask(SIG_BLOCK, &stops, &before);
  const pid_t pid = fork();
  const int forkError = errno;
  if (pid != 0) sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    const int error = forkError;
    close(fds[0]);
    close(fds[1]);
    close(devNull);
    errno = error;
    return false;
  }
  if (pid == 0) {
    // Its own group: Ctrl-C at the terminal reaches only the gang, which
    // passes it on once, not a second time that would end hexflash at once.
    setpgid(0, 0);
    // A gang that dies (even of SIGKILL) stops its slots as an interrupt
    // would: each finishes its command and lets go of its port.
    if (!StopWithTheGang(gang)) _exit(127);
    dup2(devNull, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    CloseFrom(3);
    if (onPath) {
      environ = envPointers.data();
      execvp(argvPointers[0], argvPointers.data());
    } else {
      execve(argvPointers[0], argvPointers.data(), envPointers.data());
    }
    (void)!write(2, failed.data(), failed.size());
    _exit(127);
  }
  setpgid(pid, pid);  // here too: a Ctrl-C before the child made its group would reach it
  close(fds[1]);
  close(devNull);
  // The loop reads only what is there.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  child->process = pid;
  child->output = fds[0];
  return true;
}

void WaitForOutput(const std::vector<const SlotChild *> &children, int ms) {
  std::vector<pollfd> fds = {{stopPipe[0], POLLIN, 0}};
  for (const SlotChild *child : children) {
    fds.push_back({static_cast<int>(child->output), POLLIN, 0});
  }
  poll(fds.data(), fds.size(), ms);
}

long ReadAvailable(const SlotChild &child, char *buffer, size_t size) {
  const ssize_t n = read(static_cast<int>(child.output), buffer, size);
  if (n > 0) return static_cast<long>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;
}

bool EndSlot(SlotChild *child, int *status, std::string *how) {
  close(static_cast<int>(child->output));
  child->output = -1;
  int raw = 0;
  while (waitpid(static_cast<pid_t>(child->process), &raw, 0) < 0 && errno == EINTR) {
  }
  child->process = -1;
  if (WIFEXITED(raw)) {
    *status = WEXITSTATUS(raw);
    return true;
  }
  *how = "ended by signal " + std::to_string(WTERMSIG(raw));
  return false;
}

void StopSlot(const SlotChild &child, int request) {
  if (child.process > 0) kill(static_cast<pid_t>(child.process), request != 0 ? request : SIGKILL);
}
