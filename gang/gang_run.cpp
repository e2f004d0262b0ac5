#include "gang/gang_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "gang/gang_platform.h"
#include "gang/gang_report.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 200;               // terminal redraw and elapsed seconds
// hexflash finishes the command in progress: a reply's 5 s time-out after a
// row that takes over a second at 2400 baud. Then what still runs is ended.
constexpr int kGraceAfterStopMs = 10000;

struct Slot {
  SlotView view;
  SlotChild child;
  std::FILE *file = nullptr;
  Clock::time_point start;
  bool running = false;
  bool interrupted = false;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Gang {
 public:
  Gang(const GangOptions &options, const std::vector<std::string> &slots, std::string tool,
       std::string outDir)
      : options_(options),
        tool_(std::move(tool)),
        outDir_(std::move(outDir)),
        terminal_(StdoutIsTerminal()) {
    for (size_t k = 0; k < slots.size(); ++k) {
      Slot slot;
      slot.view.number = static_cast<int>(k + 1);
      slot.view.port = slots[k];
      slots_.push_back(slot);
    }
    jobs_ = options.jobs > 0 ? options.jobs : static_cast<int>(slots_.size());
  }

  int Run() {
    const Clock::time_point start = Clock::now();
    std::printf("hexflash-gang: %zu slots, output in %s\n", slots_.size(), outDir_.c_str());
    std::fflush(stdout);
    if (terminal_) {
      WatchTerminalSize();
      columns_ = TerminalColumns();
      Draw(false);
    }
    while (StartWaiting(), running_ > 0) {
      Wait();
      const bool resized = terminal_ && TakeTerminalResize();
      if (resized) columns_ = TerminalColumns();
      if (terminal_ && (resized || Clock::now() - lastDraw_ >= std::chrono::milliseconds(kTickMs)))
        Draw(true);
    }
    if (terminal_) Draw(true);
    return Report(SecondsSince(start));
  }

 private:
  void StartWaiting() {
    for (Slot &slot : slots_) {
      if (running_ >= jobs_ || stop_ != 0) break;
      if (slot.view.state != SlotState::kWaiting) continue;
      Start(&slot);
    }
    if (stop_ == 0) return;
    for (Slot &slot : slots_) {
      if (slot.view.state != SlotState::kWaiting) continue;
      slot.view.state = SlotState::kFailed;
      slot.view.failure = "interrupted";
    }
  }

  void Start(Slot *slot) {
    slot->start = Clock::now();
    slot->view.state = SlotState::kRunning;
    const std::string path = outDir_ + "/slot-" + std::to_string(slot->view.number) + ".out";
    slot->file = std::fopen(path.c_str(), "wb");
    if (slot->file == nullptr) {
      Finish(slot, SlotState::kFailed, "cannot create " + path + ": " + std::strerror(errno));
      return;
    }
    if (!StartSlot(tool_, SlotToolArgs(options_, outDir_, slot->view.number), slot->view.port,
                   options_.log, &slot->child)) {
      Finish(slot, SlotState::kFailed, "cannot start " + tool_ + ": " + std::strerror(errno));
      return;
    }
    slot->running = true;
    ++running_;
    Event(slot->view, "start");
  }

  void Event(const SlotView &view, const std::string &stage) {
    if (terminal_) return;
    std::printf("%s\n", EventLine(view, stage).c_str());
    std::fflush(stdout);
  }

  void Finish(Slot *slot, SlotState state, const std::string &failure) {
    slot->view.seconds = SecondsSince(slot->start);
    slot->view.state = state;
    slot->view.failure = failure;
    if (slot->file != nullptr) std::fclose(slot->file);
    slot->file = nullptr;
    Event(slot->view, "");
  }

  void Reap(Slot *slot) {
    int status = 0;
    std::string how;
    const bool exited = EndSlot(&slot->child, &status, &how);
    slot->running = false;
    --running_;
    std::vector<std::string> entered;
    if (!slot->view.progress.line.empty()) FeedProgress(&slot->view.progress, "\n", 1, &entered);
    if (exited && status == 1) {
      // hexflash's own convention: 1 is a programmed, verified and started
      // board, even when it got there after the stop request.
      Finish(slot, SlotState::kPassed, "");
    } else if (slot->interrupted) {
      Finish(slot, SlotState::kFailed, "interrupted");
    } else if (!slot->view.progress.errorLine.empty()) {
      Finish(slot, SlotState::kFailed, slot->view.progress.errorLine);
    } else {
      Finish(slot, SlotState::kFailed, exited ? "exit status " + std::to_string(status) : how);
    }
  }

  void Stop(int request) {
    if (stop_ == 0) {
      stop_ = request;
      deadline_ = Clock::now() + std::chrono::milliseconds(kGraceAfterStopMs);
    } else {
      request = 0;  // a second request: no more waiting
    }
    // Each hexflash ends and its port is released with it.
    for (Slot &slot : slots_) {
      if (!slot.running) continue;
      slot.interrupted = true;
      StopSlot(slot.child, request);
    }
  }

  void Wait() {
    std::vector<const SlotChild *> children;
    for (const Slot &slot : slots_) {
      if (slot.running) children.push_back(&slot.child);
    }
    WaitForOutput(children, kTickMs);
    for (int request; (request = TakeStopRequest()) != 0;) Stop(request);
    for (Slot &slot : slots_) {
      if (!slot.running) continue;
      char buffer[4096];
      const long n = ReadAvailable(slot.child, buffer, sizeof buffer);
      if (n < 0) {
        Reap(&slot);
        continue;
      }
      if (n == 0) continue;
      if (std::fwrite(buffer, 1, static_cast<size_t>(n), slot.file) != static_cast<size_t>(n) ||
          std::fflush(slot.file) != 0) {
        std::fprintf(stderr, "hexflash-gang: slot %d: output file not fully written\n",
                     slot.view.number);
      }
      std::vector<std::string> entered;
      FeedProgress(&slot.view.progress, buffer, static_cast<size_t>(n), &entered);
      for (const std::string &stage : entered) Event(slot.view, stage);
    }
    if (stop_ != 0 && Clock::now() > deadline_) {
      for (const Slot &slot : slots_) {
        if (slot.running) StopSlot(slot.child, 0);
      }
    }
  }

  // One line per slot, rewritten in place, each fitted to the terminal.
  void Draw(bool over) {
    if (over) std::printf("\x1b[%zuA", slots_.size());
    for (Slot &slot : slots_) {
      if (slot.view.state == SlotState::kRunning) slot.view.seconds = SecondsSince(slot.start);
      std::printf("\r\x1b[2K%s\n",
                  FitToColumns(StatusLine(slot.view), slot.view.port, columns_).c_str());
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
    return failed == 0 && stop_ == 0 ? 0 : 1;
  }

  const GangOptions &options_;
  const std::string tool_;
  const std::string outDir_;
  const bool terminal_;
  int columns_ = 0;  // the terminal's width; 0: not known
  std::vector<Slot> slots_;
  int jobs_ = 1;
  int running_ = 0;
  int stop_ = 0;
  Clock::time_point deadline_;
  Clock::time_point lastDraw_;
};

}  // namespace

int RunGang(const GangOptions &options, const std::vector<std::string> &slots,
            const std::string &tool, const std::string &outDir) {
  return Gang(options, slots, tool, outDir).Run();
}
