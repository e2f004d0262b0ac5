// hexflash-gang: programs many boards at once, one hexflash per slot, and
// reports each slot's result. Exit status 0 when every slot passed, 1 when
// any failed or the run was interrupted, 2 for a usage error.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gang/gang_options.h"
#include "gang/gang_report.h"
#include "gang/slot_process_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

// Also the longest poll wait, so a silent gang still wakes to redraw and to check the deadline.
constexpr int kTickMs = 200;          // terminal redraw and elapsed seconds
constexpr int kGraceAfterSignalMs = 3000;  // then what still runs is killed

// One board's place in the gang. file is -1 whenever no output file is open, and interrupted is
// set once a signal was sent to the child, for Reap to read later.
struct Slot {
  SlotView view;
  SlotChild child;
  int file = -1;
  Clock::time_point start;
  bool interrupted = false;
};

// Carries signal numbers from the handler (end 1) to Wait (end 0), so that a signal wakes poll
// like any other input. Global because a handler gets no argument of ours.
int signalPipe[2] = {-1, -1};

// Makes only the async-signal-safe call write, and puts errno back because the interrupted code
// may be about to read it.
void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!write(signalPipe[1], &byte, 1);
  errno = saved;
}

// The pipe must exist before the handlers that write to it. O_NONBLOCK keeps the handler from
// hanging on a full pipe and lets Wait read until it is empty. With no SA_RESTART in the zeroed
// flags, blocking calls can return EINTR, hence the checks for it below.
bool CatchSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool IsDirectory(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// --out DIR (made when missing), else a new folder named by date and time.
bool MakeOutDir(std::string *dir) {
  if (!dir->empty()) {
    // An existing folder is reused, but an existing plain file of that name is refused.
    return mkdir(dir->c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(*dir));
  }
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(name, sizeof name, "gang-%Y%m%d-%H%M%S", std::localtime(&now));
  // Names have one-second resolution, so a second gang in the same second finds the name taken and
  // tries -2, then -3, up to -99. mkdir itself claims the name, so two gangs cannot get the same
  // folder.
  for (int k = 1; k < 100; ++k) {
    *dir = k == 1 ? name : std::string(name) + "-" + std::to_string(k);
    if (mkdir(dir->c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Runs the slots from a single thread: StartWaiting fills free places, Wait moves output and
// signals, Reap settles a slot whose output ended. slots_ does not change size after the
// constructor, so pointers to its elements stay valid.
class Gang {
 public:
  Gang(const GangOptions &options, const std::vector<std::string> &ports, std::string tool,
       std::string outDir)
      : options_(options), tool_(std::move(tool)), outDir_(std::move(outDir)),
        terminal_(isatty(1) != 0) {
    for (size_t k = 0; k < ports.size(); ++k) {
      Slot slot;
      slot.view.number = static_cast<int>(k + 1);
      slot.view.port = ports[k];
      slots_.push_back(slot);
    }
    jobs_ = options.jobs > 0 ? options.jobs : static_cast<int>(slots_.size());
  }

  int Run() {
    const Clock::time_point start = Clock::now();
    std::printf("hexflash-gang: %zu slots, output in %s\n", slots_.size(), outDir_.c_str());
    std::fflush(stdout);
    if (terminal_) Draw(false);
    // The comma runs StartWaiting before each test of running_, so a place freed by Reap is filled
    // before the loop can end. With 5 slots and 2 jobs, slot 3 starts on the pass after slot 1 or
    // 2 ends.
    while (StartWaiting(), running_ > 0) {
      Wait();
      if (terminal_ && Clock::now() - lastDraw_ >= std::chrono::milliseconds(kTickMs)) Draw(true);
    }
    // The 200 ms limit may have skipped the last change, so the final states are drawn once more.
    if (terminal_) Draw(true);
    return Report(SecondsSince(start));
  }

 private:
  void StartWaiting() {
    for (Slot &slot : slots_) {
      if (running_ >= jobs_ || signal_ != 0) break;
      if (slot.view.state != SlotState::kWaiting) continue;
      Start(&slot);
    }
    // After a signal nothing new starts; slots still waiting are failed here, or they would stay
    // waiting in the report.
    if (signal_ == 0) return;
    for (Slot &slot : slots_) {
      if (slot.view.state != SlotState::kWaiting) continue;
      slot.view.state = SlotState::kFailed;
      slot.view.failure = "interrupted";
    }
  }

  // A failure here goes to Finish before running_ is raised, so the place stays free and
  // StartWaiting goes straight on to the next slot.
  void Start(Slot *slot) {
    slot->start = Clock::now();
    slot->view.state = SlotState::kRunning;
    const std::string path = outDir_ + "/slot-" + std::to_string(slot->view.number) + ".out";
    slot->file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (slot->file < 0) {
      Finish(slot, "cannot create " + path + ": " + std::strerror(errno));
      return;
    }
    if (!StartSlot(tool_, options_.toolArgs, slot->view.port, options_.log, &slot->child)) {
      Finish(slot, std::string("cannot start ") + tool_ + ": " + std::strerror(errno));
      return;
    }
    ++running_;
    Event(slot->view);
  }

  // Silent on a terminal, where an extra line would shift the table that Draw rewrites by counting
  // lines up.
  void Event(const SlotView &view, const std::string &stage = "start") {
    if (terminal_) return;
    std::printf("%s\n", EventLine(view, stage).c_str());
    std::fflush(stdout);
  }

  // The slot's end; failure is empty when hexflash's status decides.
  void Finish(Slot *slot, const std::string &failure) {
    slot->view.seconds = SecondsSince(slot->start);
    slot->view.state = SlotState::kFailed;
    slot->view.failure = failure;
    if (slot->file >= 0) close(slot->file);
    slot->file = -1;
    Event(slot->view);
  }

  // Called when the slot's output ends or fails; waitpid then blocks until the child is gone. The
  // first cause that fits wins: interruption, exit status 1 as a pass, the error line hexflash
  // printed, a signal, any other status.
  void Reap(Slot *slot) {
    close(slot->child.output);
    slot->child.output = -1;
    int status = 0;
    while (waitpid(slot->child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A reaped pid may be given to another process, and kill with -1 would reach every process it
    // may signal; the pid > 0 tests before kill rely on this reset.
    slot->child.pid = -1;
    --running_;
    std::vector<std::string> entered;
    // A last line without a line break is still pending; the added one completes it, so an error
    // printed that way is not lost.
    if (!slot->view.progress.line.empty()) FeedProgress(&slot->view.progress, "\n", 1, &entered);
    std::string failure;
    if (slot->interrupted) {
      failure = "interrupted";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
      // hexflash's own convention: 1 is a programmed, verified and started board.
      slot->view.seconds = SecondsSince(slot->start);
      slot->view.state = SlotState::kPassed;
      close(slot->file);
      slot->file = -1;
      Event(slot->view);
      return;
    } else if (!slot->view.progress.errorLine.empty()) {
      failure = slot->view.progress.errorLine;
    } else if (WIFSIGNALED(status)) {
      failure = "ended by signal " + std::to_string(WTERMSIG(status));
    } else {
      failure = "exit status " + std::to_string(WEXITSTATUS(status));
    }
    Finish(slot, failure);
  }

  // The first signal is passed on to the children and starts the 3 second grace period; a later
  // one becomes SIGKILL. signal_ keeps the first.
  void Interrupt(int sig) {
    if (signal_ == 0) {
      signal_ = sig;
      deadline_ = Clock::now() + std::chrono::milliseconds(kGraceAfterSignalMs);
    } else {
      sig = SIGKILL;  // a second signal: no more waiting
    }
    // Each hexflash ends and its port is released with it.
    for (Slot &slot : slots_) {
      if (slot.child.pid <= 0) continue;
      slot.interrupted = true;
      kill(slot.child.pid, sig);
    }
  }

  void Wait() {
    std::vector<pollfd> fds = {{signalPipe[0], POLLIN, 0}};
    // Parallel to fds: owners[k] is the slot read through fds[k], and entry 0 stands for the
    // signal pipe.
    std::vector<Slot *> owners = {nullptr};
    for (Slot &slot : slots_) {
      if (slot.child.output < 0) continue;
      fds.push_back({slot.child.output, POLLIN, 0});
      owners.push_back(&slot);
    }
    // After EINTR or a timeout the revents are 0, so nothing is read but the deadline below is
    // still checked.
    if (poll(fds.data(), fds.size(), kTickMs) < 0 && errno != EINTR) return;
    // Signals come before slot output, so a child that ends in the same pass is already marked
    // interrupted when Reap looks.
    if (fds[0].revents & POLLIN) {
      unsigned char sig = 0;
      while (read(signalPipe[0], &sig, 1) == 1) Interrupt(sig);
    }
    for (size_t k = 1; k < fds.size(); ++k) {
      // A closed pipe may report only POLLHUP, so any event leads to a read, whose 0 means the
      // end.
      if (fds[k].revents == 0) continue;
      Slot *slot = owners[k];
      char buffer[4096];
      // One block per slot and pass, so a talkative slot cannot hold up the others; poll reports
      // what remains next time.
      const ssize_t n = read(slot->child.output, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Reap(slot);
        continue;
      }
      if (write(slot->file, buffer, static_cast<size_t>(n)) != n) {
        std::fprintf(stderr, "hexflash-gang: slot %d: output file not fully written\n",
                     slot->view.number);
      }
      std::vector<std::string> entered;
      FeedProgress(&slot->view.progress, buffer, static_cast<size_t>(n), &entered);
      for (const std::string &stage : entered) Event(slot->view, stage);
    }
    // Repeated on each pass until the children are reaped.
    if (signal_ != 0 && Clock::now() > deadline_) {
      for (Slot &slot : slots_) {
        if (slot.child.pid > 0) kill(slot.child.pid, SIGKILL);
      }
    }
  }

  // One line per slot, rewritten in place.
  void Draw(bool over) {
    // Each draw leaves the cursor just below the table, so with 4 slots moving up 4 lines lands on
    // the first row.
    if (over) std::printf("\x1b[%zuA", slots_.size());
    for (Slot &slot : slots_) {
      if (slot.view.state == SlotState::kRunning) slot.view.seconds = SecondsSince(slot.start);
      std::printf("\r\x1b[2K%s\n", StatusLine(slot.view).c_str());
    }
    std::fflush(stdout);
    lastDraw_ = Clock::now();
  }

  int Report(double seconds) {
    int passed = 0;
    std::printf("\n");
    for (const Slot &slot : slots_) {
      if (slot.view.state == SlotState::kPassed) ++passed;
      std::printf("%s\n", ResultLine(slot.view).c_str());
    }
    const int failed = static_cast<int>(slots_.size()) - passed;
    std::printf("total %zu slots: %d PASS, %d FAIL, %.2f s\n", slots_.size(), passed, failed,
                seconds);
    std::fflush(stdout);
    // Anything not passed counts as failed; status 0 also needs that no signal was taken.
    return failed == 0 && signal_ == 0 ? 0 : 1;
  }

  // A reference, so the options must outlive the Gang; main's do.
  const GangOptions &options_;
  const std::string tool_;
  const std::string outDir_;
  const bool terminal_;
  std::vector<Slot> slots_;
  int jobs_ = 1;
  int running_ = 0;
  int signal_ = 0;
  // Meaningful only once signal_ is nonzero.
  Clock::time_point deadline_;
  Clock::time_point lastDraw_;
};

int UsageError(const std::string &reason) {
  std::fprintf(stderr, "hexflash-gang: %s\n%s", reason.c_str(), kGangUsage);
  return 2;
}

}  // namespace

// The adapter and tool checks come before the folder is made, so a refused command line leaves no
// empty folder behind.
int main(int argc, char **argv) {
  GangOptions options;
  std::string error;
  if (!ParseGangOptions(argc, argv, &options, &error)) return UsageError(error);
  if (options.help) {
    std::fputs(kGangUsage, stdout);
    return 0;
  }
  const std::vector<std::string> ports = SlotPorts(options);
  if (ports.empty()) {
    std::fprintf(stderr,
                 "hexflash-gang: no adapters found (give --port, HEXFLASH_PORTS or "
                 "HEXFLASH_PORT)\n");
    return 2;
  }
  const std::string tool = FindTool(argv[0]);
  // access would look for a bare name in the current folder, so only a name with a slash is
  // checked here.
  if (tool.find('/') != std::string::npos && access(tool.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "hexflash-gang: cannot run %s: %s\n", tool.c_str(), std::strerror(errno));
    return 2;
  }
  std::string outDir = options.out;
  if (!MakeOutDir(&outDir)) {
    std::fprintf(stderr, "hexflash-gang: cannot create folder %s: %s\n", outDir.c_str(),
                 std::strerror(errno));
    return 2;
  }
  if (!CatchSignals()) {
    std::fprintf(stderr, "hexflash-gang: cannot catch signals: %s\n", std::strerror(errno));
    return 2;
  }
  return Gang(options, ports, tool, outDir).Run();
}
