#include "gang/gang_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "base/standard_descriptors.h"
#include "gang/gang_line.h"
#include "gang/gang_platform.h"
#include "gang/gang_record.h"
#include "gang/gang_report.h"
#include "gang/gang_slots.h"
#include "gang/slot_environment.h"
#include "gang/table_width.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTickMs = 200;  // terminal redraw and elapsed seconds
// Without a terminal nothing is redrawn: the gang wakes for output, a slot's
// end and a stop, and otherwise only to see the stop's grace run out.
constexpr int kQuietTickMs = 1000;
// hexflash finishes the command in progress: a reply's 5 s time-out after a
// row that takes over a second at 2400 baud. A slot still running after this
// is only named; ending it inside a command could leave its board mid-row.
constexpr int kGraceAfterStopMs = 10000;
// What a slot holds while it runs (its pipe, its output file) and what
// starting it takes for a moment (the pipe's other end, /dev/null), plus the
// gang's own record reading.
constexpr int kDescriptorsPerSlot = 2;
constexpr int kDescriptorsToStart = 4;

struct Slot {
  SlotView view;
  std::string shortPort;  // the port as a narrow terminal shows it
  SlotChild child;
  int file = -1;
  std::string outPath;
  std::string recordPath;
  std::string output;  // everything the run printed
  std::vector<std::string> entered;
  std::string logLine;  // its record for the user's log, once it ended
  Clock::time_point start;
  bool running = false;
  bool interrupted = false;
  bool fileFailed = false;
  bool recordMade = false;
  bool outMade = false;
  bool queued = false;  // its record is in the line's queue
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Gang {
 public:
  Gang(const GangOptions &options, const GangSetup &setup)
      : setup_(setup), terminal_(StdoutIsTerminal()) {
    const std::vector<std::string> shortPorts = ShortPorts(setup.slots);
    for (size_t k = 0; k < setup.slots.size(); ++k) {
      Slot slot;
      slot.view.number = static_cast<int>(k + 1);
      slot.view.port = setup.slots[k];
      slot.shortPort = shortPorts[k];
      slot.view.numbered = setup.numbered;
      slot.view.boardNumber = setup.numbered ? setup.numbers[k] : 0;
      const std::string base = setup.outDir + "/slot-" + std::to_string(k + 1);
      slot.outPath = base + ".out";
      slot.recordPath = base + ".json";
      slots_.push_back(slot);
    }
    jobs_ = options.jobs > 0 ? options.jobs : static_cast<int>(slots_.size());
  }

  TrayResult Run() {
    const Clock::time_point start = Clock::now();
    Out("hexflash-gang: " + std::to_string(slots_.size()) + " slots, output in " +
        setup_.outDir + "\n");
    if (setup_.numbered) Out(NumbersLine());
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
    WriteRecords();
    return Report(SecondsSince(start));
  }

 private:
  // "numbers FIRST to LAST at 0xADDR", or each number when a sequence
  // shared with other clients gave a tray numbers with gaps.
  std::string NumbersLine() const {
    const std::vector<uint32_t> &numbers = setup_.numbers;
    std::string list;
    bool following = true;
    for (size_t k = 0; k < numbers.size(); ++k) {
      list += (k == 0 ? "" : ", ") + std::to_string(numbers[k]);
      following = following && (k == 0 || numbers[k] == numbers[k - 1] + 1);
    }
    if (following) {
      list = std::to_string(numbers.front()) + " to " + std::to_string(numbers.back());
    }
    char address[32];
    std::snprintf(address, sizeof address, " at 0x%X\n",
                  static_cast<unsigned>(setup_.numberAddress));
    return "hexflash-gang: numbers " + list + address;
  }

  bool RecordsToDatabase() const {
    return setup_.line != nullptr && !setup_.line->recordsUri.empty();
  }

  // Into the line's queue as soon as it is known, so a gang killed later
  // still leaves it to be sent.
  void Queue(Slot *slot) {
    if (!RecordsToDatabase() || slot->queued) return;
    QueueLineRecord(setup_.line, slot->logLine);
    slot->queued = true;
  }

  // Standard output while it is there. Once a reader has gone (| head) the
  // boards are still programmed to the end; the table goes to stderr.
  // Closed at start, it was pointed at the null device: lost all the same.
  void Out(const std::string &text) {
    if (outputLost_) return;
    std::fputs(text.c_str(), stdout);
    const bool closed = ClosedAtStart(1);
    if (closed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
      outputLost_ = true;
      std::fprintf(stderr, "hexflash-gang: standard output closed (%s); the slots go on\n",
                   std::strerror(closed ? EBADF : errno));
    }
  }

  void StartWaiting() {
    for (Slot &slot : slots_) {
      if (running_ >= jobs_ || stop_ != 0) break;
      if (slot.view.state != SlotState::kWaiting) continue;
      // A slot that cannot have its descriptors waits for one that ends.
      if (running_ > 0 && FreeDescriptors() < kDescriptorsPerSlot + kDescriptorsToStart) break;
      if (!Start(&slot)) break;
    }
    if (stop_ == 0) return;
    for (Slot &slot : slots_) {
      if (slot.view.state != SlotState::kWaiting) continue;
      slot.view.state = SlotState::kFailed;
      slot.view.failure = "interrupted";
    }
  }

  // False when the slot must wait for descriptors (it stays waiting).
  bool Start(Slot *slot) {
    slot->start = Clock::now();
    // Empty and new, in the gang's own folder: a link planted there is
    // refused, and a record found afterwards is this run's.
    if (!slot->recordMade) {
      const int record = CreateNewFile(slot->recordPath.c_str());
      if (record < 0) return Unstarted(slot, "cannot create " + slot->recordPath);
      CloseFile(record);
      slot->recordMade = true;
    }
    if (!slot->outMade) {
      slot->file = CreateNewFile(slot->outPath.c_str());
      if (slot->file < 0) return Unstarted(slot, "cannot create " + slot->outPath);
      slot->outMade = true;
    } else if (slot->file < 0) {
      // Made on an earlier try that then had to wait for descriptors.
      slot->file = OpenForAppend(slot->outPath.c_str());
      if (slot->file < 0) return Unstarted(slot, "cannot open " + slot->outPath);
    }
    std::string number;
    if (setup_.numbered) {
      number = std::to_string(setup_.numberAddress) + ":" + std::to_string(slot->view.boardNumber);
    }
    const SlotHandOver handOver{SlotVariable(), slot->view.port, slot->recordPath, number};
    if (!StartSlot(setup_.tool, SlotToolArgs(setup_.toolArgs, setup_.outDir, slot->view.number),
                   SlotEnvironment(InheritedEnvironment(), setup_.settings, handOver,
                                   EnvironmentEntryIs),
                   &slot->child)) {
      return Unstarted(slot, "cannot start " + setup_.tool);
    }
    slot->view.state = SlotState::kRunning;
    slot->running = true;
    ++running_;
    Event(slot->view, "start");
    return true;
  }

  bool Unstarted(Slot *slot, const std::string &what) {
    const int error = errno;
    if ((error == EMFILE || error == ENFILE) && running_ > 0) {
      if (slot->file >= 0) CloseFile(slot->file);
      slot->file = -1;
      return false;
    }
    Finish(slot, SlotState::kFailed, what + ": " + std::strerror(error));
    return true;
  }

  void Event(const SlotView &view, const std::string &stage) {
    if (!terminal_) Out(EventLine(view, stage) + "\n");
  }

  void Finish(Slot *slot, SlotState state, const std::string &failure) {
    Settle(slot, state, failure);
    Event(slot->view, "");
  }

  void Settle(Slot *slot, SlotState state, const std::string &failure) {
    slot->view.seconds = SecondsSince(slot->start);
    slot->view.state = state;
    slot->view.failure = failure;
    if (slot->file >= 0) CloseFile(slot->file);
    slot->file = -1;
  }

  // The slot's record as the user's log gets it (one is made for a slot
  // that left none).
  void JoinRecord(Slot *slot, const SlotRecord &record) {
    RecordJoin join;
    join.slot = slot->view.number;
    join.gangRun = setup_.gangRun;
    join.gangSlots = static_cast<int>(slots_.size());
    join.numbered = setup_.numbered;
    join.number = slot->view.boardNumber;
    join.port = slot->view.port;
    join.stage = slot->view.progress.stage == "start" ? "" : slot->view.progress.stage;
    join.failure = slot->view.failure;
    slot->logLine = JoinedRecord(record, join);
  }

  void Reap(Slot *slot) {
    SlotEnd end;
    end.exited = EndSlot(&slot->child, &end.status, &end.how);
    end.stopped = slot->interrupted;
    slot->running = false;
    --running_;
    std::vector<std::string> entered;
    if (!slot->view.progress.line.empty()) FeedProgress(&slot->view.progress, "\n", 1, &entered);
    end.entered = slot->entered;
    end.output = slot->output;
    const SlotRecord record = ReadSlotRecord(slot->recordPath);
    std::string failure;
    // A board that got to the end after the stop request passes too.
    if (JudgeSlot(record, end, &failure)) {
      Settle(slot, SlotState::kPassed, "");
    } else {
      Settle(slot, SlotState::kFailed, failure);
    }
    JoinRecord(slot, record);
    // Kept before its verdict is shown: a gang killed after it loses nothing.
    Queue(slot);
    Event(slot->view, "");
  }

  // Every slot's record, in slot order, one whole write: a reader of the
  // log finds the run's lines together and complete. Then the line's
  // database gets what its queue holds.
  void WriteRecords() {
    std::string lines;
    for (Slot &slot : slots_) {
      if (slot.logLine.empty()) JoinRecord(&slot, SlotRecord());
      Queue(&slot);
      lines += slot.logLine;
    }
    if (setup_.userLog >= 0 && !AppendWhole(setup_.userLog, lines.data(), lines.size())) {
      std::fprintf(stderr, "hexflash-gang: unable to write log file %s: %s\n",
                   setup_.userLogPath.c_str(), std::strerror(errno));
    }
    if (RecordsToDatabase()) lineNote_ = SendLineRecords(setup_.line);
  }

  void Stop(int request) {
    if (stop_ == 0) {
      stop_ = request;
      deadline_ = Clock::now() + std::chrono::milliseconds(kGraceAfterStopMs);
    }
    // The second request is passed on too: hexflash then ends at once, its
    // record still written. Only a third kills what is left.
    if (++stops_ > 2) request = 0;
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
    WaitForOutput(children, terminal_ ? kTickMs : kQuietTickMs);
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
      slot.output.append(buffer, static_cast<size_t>(n));
      if (!AppendWhole(slot.file, buffer, static_cast<size_t>(n)) && !slot.fileFailed) {
        slot.fileFailed = true;
        std::fprintf(stderr, "hexflash-gang: slot %d: %s not fully written: %s\n",
                     slot.view.number, slot.outPath.c_str(), std::strerror(errno));
      }
      std::vector<std::string> entered;
      FeedProgress(&slot.view.progress, buffer, static_cast<size_t>(n), &entered);
      for (const std::string &stage : entered) {
        slot.entered.push_back(stage);
        Event(slot.view, stage);
      }
    }
    if (stop_ != 0 && !graceNoted_ && running_ > 0 && Clock::now() > deadline_) {
      graceNoted_ = true;
      for (const Slot &slot : slots_) {
        if (!slot.running) continue;
        std::fprintf(stderr,
                     "hexflash-gang: slot %d %s still running %d s after the stop; stop again "
                     "to end it at once (its board may then need a reset)\n",
                     slot.view.number, slot.view.port.c_str(), kGraceAfterStopMs / 1000);
      }
    }
  }

  // One line per slot, rewritten in place, each fitted to the terminal.
  void Draw(bool over) {
    std::string text;
    if (over) text += "\x1b[" + std::to_string(slots_.size()) + "A";
    for (Slot &slot : slots_) {
      if (slot.view.state == SlotState::kRunning) slot.view.seconds = SecondsSince(slot.start);
      text += "\r\x1b[2K" + FitToColumns(StatusLine(slot.view), slot.view.port, slot.shortPort,
                                          columns_) +
              "\n";
    }
    Out(text);
    lastDraw_ = Clock::now();
  }

  TrayResult Report(double seconds) {
    TrayResult result;
    std::vector<SlotView> views;
    for (const Slot &slot : slots_) {
      if (slot.view.state == SlotState::kPassed) ++result.passed;
      views.push_back(slot.view);
    }
    result.failed = static_cast<int>(slots_.size()) - result.passed;
    result.stopped = stop_ != 0;
    // Fitted to the terminal it is shown on; as it always was elsewhere.
    const int columns = terminal_ ? (columns_ > 0 ? columns_ : 80) : 0;
    std::string table = "\n";
    for (const std::string &line : TableLines(views, columns)) table += line + "\n";
    char total[200];
    std::snprintf(total, sizeof total, "total %zu slots: %d PASS, %d FAIL, %.2f s (run %s)",
                  slots_.size(), result.passed, result.failed, seconds, setup_.gangRun.c_str());
    if (columns > 0) {
      for (const std::string &line : WrapAtWords(total, static_cast<size_t>(columns - 1), 4)) {
        table += line + "\n";
      }
    } else {
      table += std::string(total) + "\n";
    }
    table += lineNote_;
    Out(table);
    if (outputLost_) std::fputs(table.c_str(), stderr);
    return result;
  }

  const GangSetup &setup_;
  const bool terminal_;
  int columns_ = 0;  // the terminal's width; 0: not known
  std::vector<Slot> slots_;
  int jobs_ = 1;
  int running_ = 0;
  int stop_ = 0;
  int stops_ = 0;
  bool outputLost_ = false;
  bool graceNoted_ = false;
  std::string lineNote_;  // where records wait that did not reach the database
  Clock::time_point deadline_;
  Clock::time_point lastDraw_;
};

}  // namespace

TrayResult RunGang(const GangOptions &options, const GangSetup &setup) {
  return Gang(options, setup).Run();
}
