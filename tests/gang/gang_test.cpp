// hexflash-gang as a real process, running the real hexflash for each slot
// under the real hexflash-sim: sixteen boards at once, one faulty board among
// them, an interrupt in the middle, and usage errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/hex_slots.h"
#include "tests/support/sim_events.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_posix.h"
#include "tests/support/tool_text.h"
#include "tests/gang/gang_support.h"

namespace {

constexpr int kBoards = 16;

// The first board's port in the simulator's summary.
std::string PortIn(const std::string &summary) { return BoardPorts(summary)[1]; }

TEST(Gang, SixteenBoardsAllPass) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const Reference ref = ProgramOneBoard(dir, kBlink);
  ProcessResult r = RunGang(dir, Boards(kBoards, 0, ""), {"p", kBlink});
  ASSERT_FALSE(r.killed) << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::map<int, std::string> ports = BoardPorts(r.err);
  ASSERT_EQ(ports.size(), static_cast<size_t>(kBoards)) << r.err;

  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  ASSERT_EQ(results.size(), static_cast<size_t>(kBoards));
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 16 slots: 16 PASS, 0 FAIL");

  // Not on a terminal: one line per event, every stage in order, per slot.
  std::map<std::string, std::string> events;
  for (const std::string &line : SplitLines(r.out)) {
    if (line.empty()) break;
    const std::vector<std::string> w = Words(line);
    if (w.size() >= 4 && w[0] == "slot") events[w[2]] += w[3] + " ";
  }
  std::vector<std::string> logPorts;
  for (const std::string &text : SplitLines(ReadFile(dir / "runs.log"))) {
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << text;
    EXPECT_EQ(line["status"], 1) << text;
    if (line["port"].is_string()) logPorts.push_back(line["port"]);
  }
  EXPECT_EQ(logPorts.size(), static_cast<size_t>(kBoards));
  // Each slot reads the gang's own copy of FILE.
  std::string slotOut = ref.out;
  for (size_t at; (at = slotOut.find(kBlink)) != std::string::npos;) {
    slotOut.replace(at, kBlink.size(), dir / "out/input.hex");
  }
  for (int k = 1; k <= kBoards; ++k) {
    SCOPED_TRACE("slot " + std::to_string(k));
    EXPECT_EQ(results[k - 1].port, ports[k]);
    EXPECT_EQ(results[k - 1].verdict, "PASS");
    EXPECT_EQ(events[ports[k]], "start file select erase write read verify run PASS ");
    EXPECT_EQ(ReadFile(dir / ("out/slot-" + std::to_string(k) + ".out")), slotOut);
    EXPECT_EQ(ReadFile(dir / ("mem-" + std::to_string(k) + ".hex")), ref.memory);
    EXPECT_EQ(std::count(logPorts.begin(), logPorts.end(), ports[k]), 1);
  }
}

struct FaultySlot {
  const char *name;
  int slot;
  std::string board;      // hexflash-sim settings of that board
  std::string errorLine;  // as hexflash printed it
};

std::ostream &operator<<(std::ostream &os, const FaultySlot &f) { return os << f.name; }

// Commands 1-18 erase blink.hex, 19-27 write, 28-36 read.
const FaultySlot kFaultySlots[] = {
    {"NakInWrite", 3, "nak=21", "Error: "},
    {"QuietInRead", 16, "quiet=30", "Error: Time-out in Read"},
    {"HangUpInWrite", 1, "hangup=20", "Error: getb ftStatus 4"},
    {"CorruptReadBack", 9, "corrupt=5:0x1234", "Error:code miss match in address 0005"},
    {"WrongId", 12, "id=3", "Error:Failed: There is no ID 255 device"},
    {"Silent", 5, "silent", "Error:Time-out in getb"},
};

class OneFaultySlot : public testing::TestWithParam<FaultySlot> {};

TEST_P(OneFaultySlot, OnlyThatSlotFailsWithItsErrorLine) {
  const FaultySlot &f = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const Reference ref = ProgramOneBoard(dir, kBlink);
  ProcessResult r = RunGang(dir, Boards(kBoards, f.slot, f.board), {"p", kBlink});
  ASSERT_FALSE(r.killed) << r.out;
  EXPECT_EQ(r.status, 1);
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  ASSERT_EQ(results.size(), static_cast<size_t>(kBoards));
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 16 slots: 15 PASS, 1 FAIL");
  for (int k = 1; k <= kBoards; ++k) {
    SCOPED_TRACE("slot " + std::to_string(k));
    if (k == f.slot) {
      EXPECT_EQ(results[k - 1].verdict, "FAIL");
      const std::string out = ReadFile(dir / ("out/slot-" + std::to_string(k) + ".out"));
      EXPECT_NE(out.find(f.errorLine + "\n"), std::string::npos);
      // The error line is followed by its cause: the first line of the
      // record's detail, which every one of these failures has.
      const nlohmann::json record =
          nlohmann::json::parse(ReadFile(dir / ("out/slot-" + std::to_string(k) + ".json")));
      ASSERT_FALSE(record["detail"].empty()) << record.dump();
      EXPECT_EQ(results[k - 1].rest,
                f.errorLine + " [" + record["detail"][0].get<std::string>() + "]");
    } else {
      EXPECT_EQ(results[k - 1].verdict, "PASS");
      EXPECT_EQ(ReadFile(dir / ("mem-" + std::to_string(k) + ".hex")), ref.memory);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AmongSixteen, OneFaultySlot, testing::ValuesIn(kFaultySlots),
                         [](const testing::TestParamInfo<FaultySlot> &i) { return i.param.name; });

// --verify, --read and --start handed to every slot's hexflash, on four
// boards that hold a programmed blink.hex, one of them bad each time.
// A file whose data all lies beyond the loader: every slot FAILs with the
// malformed file's line, as hexflash refuses it before any board is opened.
TEST(Gang, AFileWithNothingInReachFailsEverySlot) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string far = dir / "far.hex";
  WriteFile(far, ":020000040003F7\n:0400000001020304F2\n:00000001FF\n");
  ProcessResult r = RunGang(dir, Boards(2, 0, ""), {"p", far});
  ASSERT_FALSE(r.killed) << r.out;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 2 slots: 0 PASS, 2 FAIL");
  for (const Result &result : results) {
    EXPECT_EQ(result.verdict, "FAIL");
    EXPECT_EQ(result.rest.rfind("Error:Illigal file format!!", 0), 0u) << result.rest;
  }
}

// The slots' hexflash runs with its own status whatever HEXFLASH_STATUS the
// gang was started with: posix there would turn every PASS into a FAIL.
TEST(Gang, SlotsKeepTheToolsOwnStatus) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ProcessResult r = ChildProcess({kSim, "--board", "id=255", "--", kGang, "--out", dir / "out", "p", kBlink},
                                 CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_STATUS=posix"}))
                        .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 1 slots: 1 PASS, 0 FAIL");
}

TEST(Gang, OperationsOnFourBoardsWithOneBad) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const Reference ref = ProgramOneBoard(dir, kBlink);
  const std::string load = "load=" + (dir / "ref.hex");
  const struct {
    const char *name;
    std::vector<std::string> args;
    std::string bad;        // board 3's extra settings
    std::string errorLine;  // its slot's
  } operations[] = {
      // The error line and its cause, the run's first diagnostic (its port aside).
      {"verify", {"--verify", kBlink}, ",corrupt=5:0x1234",
       "Error:code miss match in address 0005 [slot 0x0005: the file has 0x0000, the board "
       "0x1234; 1 of 1152 slots differ]"},
      {"read", {"--read"}, ",hangup=3",
       "Error: Read ftStatus 4 [PORT: the adapter was disconnected during the read of row "
       "0x0100]"},
      {"start", {"--start"}, ",id=3",
       "Error:Failed: There is no ID 255 device [PORT: answered 0x00 to ID 255 (another board, or "
       "not a loader)]"},
  };
  for (const auto &op : operations) {
    SCOPED_TRACE(op.name);
    std::filesystem::remove_all(dir / "out");
    std::vector<std::string> boards;
    for (int k = 1; k <= 4; ++k) {
      boards.push_back("--board");
      boards.push_back(k == 3 ? load + op.bad : load);
    }
    ProcessResult r = RunGang(dir, boards, op.args);
    ASSERT_FALSE(r.killed) << r.out;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::vector<Result> results;
    std::string total;
    ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(total.substr(0, total.rfind(',')), "total 4 slots: 3 PASS, 1 FAIL");
    for (int k = 1; k <= 4; ++k) {
      SCOPED_TRACE("slot " + std::to_string(k));
      const std::string readOut = dir / ("out/slot-" + std::to_string(k) + ".hex");
      EXPECT_EQ(results[k - 1].verdict, k == 3 ? "FAIL" : "PASS");
      if (k == 3) {
        std::string rest = results[k - 1].rest;
        const size_t port = rest.find("[/dev/");
        if (port != std::string::npos) rest.replace(port + 1, rest.find(':', port) - port - 1, "PORT");
        EXPECT_EQ(rest, op.errorLine);
      }
      // Each board still holds the program; only --read makes files, and
      // only for the boards it read whole.
      EXPECT_EQ(SlotsOf(ReadFile(dir / ("mem-" + std::to_string(k) + ".hex"))),
                SlotsOf(ref.memory));
      const bool wrote = std::string(op.name) == "read" && k != 3;
      ASSERT_EQ(std::filesystem::exists(readOut), wrote) << readOut;
      if (wrote) {
        EXPECT_EQ(SlotsOf(ReadFile(readOut)), SlotsOf(ref.memory));
      }
    }
    const bool started = std::string(op.name) == "start";
    for (int k : {1, 2, 4}) {
      const std::string board = "board " + std::to_string(k) + " (id 255) on ";
      const size_t at = r.err.find(board);
      ASSERT_NE(at, std::string::npos) << r.err;
      const std::string summary = r.err.substr(at, r.err.find('\n', at) - at);
      EXPECT_EQ(summary.find("run command: yes") != std::string::npos, started) << summary;
      EXPECT_NE(summary.find("0 blocks erased, 0 rows written"), std::string::npos) << summary;
    }
  }
}

// --jobs 2 on five boards: never more than two slots between start and result.
TEST(Gang, JobsLimitsSlotsAtOnce) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ProcessResult r = RunGang(dir, Boards(5, 0, ""), {"--jobs", "2", "p", kBlink});
  EXPECT_EQ(r.status, 0) << r.out;
  int running = 0;
  int most = 0;
  int started = 0;
  for (const std::string &line : SplitLines(r.out)) {
    if (line.empty()) break;
    if (line.size() > 6 && line.compare(line.size() - 6, 6, " start") == 0) {
      ++started;
      most = std::max(most, ++running);
    }
    const bool result =
        line.find(" PASS ") != std::string::npos || line.find(" FAIL ") != std::string::npos;
    if (result) --running;
  }
  EXPECT_EQ(started, 5);
  EXPECT_EQ(most, 2);
}


// Where the slots come from: --port in the order given, else HEXFLASH_PORT
// (as in hexflash, one named port before a list), else HEXFLASH_PORTS
// (empty entries skipped).
TEST(Gang, SlotsFromPortOptionsThenPortThenPorts) {
  ServedBoards served(3, {});
  ASSERT_EQ(served.ports().size(), 3u);
  const std::vector<std::string> &p = served.ports();
  struct Source {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> slots;
  };
  const Source sources[] = {
      {{"--port", p[2], "--port", p[0]}, {"HEXFLASH_PORTS=" + p[1]}, {p[2], p[0]}},
      {{}, {"HEXFLASH_PORTS=:" + p[1] + "::" + p[2] + ":"}, {p[1], p[2]}},
      {{}, {"HEXFLASH_PORTS=" + p[2], "HEXFLASH_PORT=" + p[1]}, {p[1]}},
      {{}, {"HEXFLASH_PORTS=" + p[0] + ":" + p[2], "HEXFLASH_PORT="}, {p[0], p[2]}},
  };
  for (const Source &source : sources) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> argv = {kGang, "--out", dir / "out"};
    argv.insert(argv.end(), source.args.begin(), source.args.end());
    argv.insert(argv.end(), {"p", kBlink});
    std::vector<std::string> env = {"HEXFLASH_LINK=serial"};
    env.insert(env.end(), source.env.begin(), source.env.end());
    ProcessResult r = ChildProcess(argv, CleanEnvironment(env)).Finish(kLimitMs);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Result> results;
    std::string total;
    ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
    std::vector<std::string> slots;
    for (const Result &result : results) slots.push_back(result.port);
    EXPECT_EQ(slots, source.slots) << r.out;
  }
}

// How a stop reaches the gang: a signal to the gang alone, to its whole
// process group, or Ctrl-C typed at its controlling terminal (the kernel
// signals the terminal's foreground group).
enum class StopTarget { kGang, kGroup, kTerminal };

struct StopWay {
  const char *name;
  int sig;
  StopTarget target;
};

std::ostream &operator<<(std::ostream &os, const StopWay &w) { return os << w.name; }

const StopWay kStopWays[] = {
    {"SIGINT", SIGINT, StopTarget::kGang},
    {"SIGTERM", SIGTERM, StopTarget::kGang},
    {"SIGHUP", SIGHUP, StopTarget::kGang},
    {"SIGINTToTheGroup", SIGINT, StopTarget::kGroup},
    {"CtrlCAtTheTerminal", SIGINT, StopTarget::kTerminal},
};

class Interrupted : public testing::TestWithParam<StopWay> {};

// A stop in the middle of writing sixteen slow boards ends every hexflash
// once (each prints its stage's failure line, which a second signal would
// cut short), reports each slot as interrupted, exits 1, and leaves every
// port free for the next run.
TEST_P(Interrupted, EveryRunningSlotEndsAndItsPortIsFree) {
  const StopWay &way = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string events = dir / "events";
  std::vector<std::string> argv = {kSim, "--serve", "--baud", "115200", "--events", events};
  std::vector<std::string> boards = Boards(kBoards, 0, "");
  argv.insert(argv.end(), boards.begin(), boards.end());
  ChildProcess sim(argv, CleanEnvironment({}));
  std::string line;
  for (int k = 0; k < kBoards; ++k) ASSERT_TRUE(sim.ReadLine(&line, kLimitMs));
  ASSERT_TRUE(sim.ReadLine(&line, kLimitMs));
  ASSERT_EQ(line.rfind("HEXFLASH_PORTS=", 0), 0u) << line;
  const std::string ports = line.substr(0, line.size() - 1);

  Terminal terminal;
  ChildSetup setup;
  if (way.target == StopTarget::kTerminal) {
    ASSERT_FALSE(terminal.SlavePath().empty());
    setup.terminal = terminal.SlavePath();
  }
  ChildProcess gang({kGang, "--out", dir / "out", "p", HEXFLASH_SOURCE_DIR "/examples/large.hex"},
                    CleanEnvironment({"HEXFLASH_LINK=serial", ports}), setup);
  // Once a board has the header of a write row: the writing is under way
  // (the stage's label comes before its first row).
  ASSERT_TRUE(WaitForSimEvent(
      events,
      [](const std::string &event) {
        return event.rfind("board ", 0) == 0 && event.find(" write 0x") != std::string::npos;
      },
      kLimitMs))
      << ReadFile(events);
  if (way.target == StopTarget::kGang) gang.Signal(way.sig);
  if (way.target == StopTarget::kGroup) gang.SignalGroup(way.sig);
  if (way.target == StopTarget::kTerminal) {
    ASSERT_TRUE(terminal.PressCtrlC());
  }
  ProcessResult r = gang.Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 1);
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  ASSERT_EQ(results.size(), static_cast<size_t>(kBoards));
  for (const Result &result : results) {
    EXPECT_EQ(result.verdict + " " + result.rest, "FAIL interrupted") << result.port;
  }
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 16 slots: 0 PASS, 16 FAIL");
  for (int k = 1; k <= kBoards; ++k) {
    // Selection and erase print "Error:interrupted", write and read "Error: interrupted".
    const std::vector<std::string> out =
        SplitLines(ReadFile(dir / ("out/slot-" + std::to_string(k) + ".out")));
    ASSERT_FALSE(out.empty());
    const std::string &last = out.back();
    const size_t at = last.find("Error:");
    ASSERT_NE(at, std::string::npos) << "slot " << k << ": " << last;
    EXPECT_TRUE(last.substr(at) == "Error:interrupted" || last.substr(at) == "Error: interrupted")
        << "slot " << k << ": " << last;
  }

  // Every port was released: nothing holds its lock any more. (A new run
  // would not tell: a board cut off in the middle of a row takes the next
  // greeting as row data.)
  for (const Result &result : results) {
    const int fd = open(result.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << result.port;
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << result.port << " still held";
    close(fd);
  }
  sim.Signal(SIGTERM);
  sim.Finish(kLimitMs);
}

INSTANTIATE_TEST_SUITE_P(By, Interrupted, testing::ValuesIn(kStopWays),
                         [](const testing::TestParamInfo<StopWay> &i) { return i.param.name; });

// A board that stops answering keeps its hexflash waiting out the reply's
// 5 s time-out after a stop; the gang waits for that failure line. A second
// stop ends the slot at once, before the line. The stops come once the board
// has the first row's header and has gone quiet (the simulator's events):
// a stop before that row leaves the write at once, with no time-out to wait.
struct QuietStop {
  const char *name;
  int stops;
  bool lineSeen;
};

std::ostream &operator<<(std::ostream &os, const QuietStop &q) { return os << q.name; }

const QuietStop kQuietStops[] = {
    {"OneStopWaitsForTheLine", 1, true},
    {"SecondStopEndsAtOnce", 2, false},
};

class QuietBoardStopped : public testing::TestWithParam<QuietStop> {};

TEST_P(QuietBoardStopped, GraceCoversTheReplyTimeOut) {
  const QuietStop &q = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Command 19 is blink.hex's first write row: no reply comes.
  const std::string events = dir / "events";
  ChildProcess run({kSim, "--events", events, "--board", "quiet=19", "--", kGang, "--out",
                    dir / "out", "p", kBlink},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}));
  ASSERT_TRUE(WaitForSimEvent(events, "board 1 quiet from command 19", kLimitMs)) << ReadFile(events);
  // To the simulator, which passes each stop on to the gang, which passes it
  // on to hexflash. A second stop is another signal: two of one kind can
  // merge into one in any of the three while the first is still pending.
  run.Signal(SIGINT);
  if (q.stops == 2) {
    ASSERT_TRUE(WaitForSimEvent(events, "stop SIGINT passed on", kLimitMs)) << ReadFile(events);
    run.Signal(SIGTERM);
  }
  ProcessResult r = run.Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\nslot 1 "), std::string::npos) << r.out;
  // Standard output and error share the slot's file: the diagnostic starts
  // on a line of its own after the label, the error line follows whole.
  const std::string out = ReadFile(dir / "out/slot-1.out");
  const std::string timeOut = "Writing new program \nhexflash: " + PortIn(r.err) +
                              ": no reply to the write of row 0x0000 within 5 s (the board "
                              "stopped answering)\nError: Time-out in getb\n";
  EXPECT_EQ(out.find(timeOut) != std::string::npos, q.lineSeen) << out;
  // Either way the run leaves its record: a second stop is passed on as a
  // signal hexflash answers by writing it, not as a kill.
  const nlohmann::json record = nlohmann::json::parse(ReadFile(dir / "out/slot-1.json"), nullptr, false);
  ASSERT_FALSE(record.is_discarded()) << ReadFile(dir / "out/slot-1.json");
  EXPECT_EQ(record["failed_stage"], "write");
  EXPECT_EQ(record["status"], 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, QuietBoardStopped, testing::ValuesIn(kQuietStops),
                         [](const testing::TestParamInfo<QuietStop> &i) { return i.param.name; });

// A hexflash that gets to a programmed board after the stop request passes;
// the gang still exits 1, as a stop was asked for. A stand-in tool makes the
// timing certain: it ignores the stop and prints the whole sequence later,
// as a run whose last command was under way does (it writes no record, so
// its output is what shows the whole run). One still inside its command 10 s
// after the stop is not killed (that could leave its board mid-row): it is
// named on standard error.
struct LateSuccess {
  const char *name;
  int seconds;  // from the stop to the end of the run
  bool named;
};

std::ostream &operator<<(std::ostream &os, const LateSuccess &l) { return os << l.name; }

const LateSuccess kLateSuccesses[] = {
    {"AMomentLater", 1, false},
    {"AfterTheGrace", 11, true},
};

class SucceedsAfterTheStop : public testing::TestWithParam<LateSuccess> {};

TEST_P(SucceedsAfterTheStop, TheSlotPasses) {
  const LateSuccess &l = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string tool = dir / "late-success";
  WriteFile(tool, "#!/bin/sh\ntrap '' INT TERM HUP\necho started\nsleep " +
                      std::to_string(l.seconds) + "\n" + WholeRunOutput() + "exit 1\n");
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  ChildProcess gang({kGang, "--out", dir / "out", "--port", "/dev/null", "p", kBlink},
                    CleanEnvironment({"HEXFLASH_TOOL=" + tool}));
  std::string line;
  ASSERT_TRUE(gang.ReadLine(&line, kLimitMs));  // the folder line
  ASSERT_TRUE(gang.ReadLine(&line, kLimitMs));
  ASSERT_EQ(line, "slot 1 /dev/null start\n");
  // Once the tool has set its trap.
  for (int waited = 0; ReadFile(dir / "out/slot-1.out") != "started\n"; waited += 10) {
    ASSERT_LT(waited, kLimitMs);
    usleep(10 * 1000);
  }
  gang.Signal(SIGINT);
  ProcessResult r = gang.Finish(kLimitMs);
  EXPECT_EQ(r.status, 1);
  const std::string notice =
      "hexflash-gang: slot 1 /dev/null still running 10 s after the stop; stop again to end it "
      "at once (its board may then need a reset)\n";
  EXPECT_EQ(r.err.find(notice) != std::string::npos, l.named) << r.err;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].verdict, "PASS") << r.out;
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 1 slots: 1 PASS, 0 FAIL");
}

INSTANTIATE_TEST_SUITE_P(Gang, SucceedsAfterTheStop, testing::ValuesIn(kLateSuccesses),
                         [](const testing::TestParamInfo<LateSuccess> &i) { return i.param.name; });

// A tool that ignores INT, TERM and HUP: the first two stops are passed on
// as they came, the third kills it. Three signals of three kinds, so none
// can merge with another while it is pending and each counts.
TEST(GangStop, TheThirdStopKillsWhatIsLeft) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string tool = dir / "deaf";
  WriteFile(tool, "#!/bin/sh\ntrap '' INT TERM HUP\necho started\nexec sleep 60\n");
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  ChildProcess gang({kGang, "--out", dir / "out", "--port", "/dev/null", "p", kBlink},
                    CleanEnvironment({"HEXFLASH_TOOL=" + tool}));
  for (int waited = 0; ReadFile(dir / "out/slot-1.out") != "started\n"; waited += 10) {
    ASSERT_LT(waited, kLimitMs);
    usleep(10 * 1000);
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) gang.Signal(sig);
  ProcessResult r = gang.Finish(kLimitMs);
  ASSERT_FALSE(r.killed) << "the tool outlived three stops";
  EXPECT_EQ(r.status, 1);
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].verdict + " " + results[0].rest, "FAIL interrupted");
}

// A bare HEXFLASH_TOOL is run from PATH.
TEST(Gang, ABareToolNameIsFoundOnPath) {
  ServedBoards served(1, {});
  ASSERT_EQ(served.ports().size(), 1u);
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ProcessResult r =
      ChildProcess({kGang, "--out", dir / "out", "--port", served.ports()[0], "p", kBlink},
                   CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_TOOL=hexflash",
                                     "PATH=/nonexistent::" HEXFLASH_BINARY_DIR}))
          .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

struct Misuse {
  const char *name;
  std::vector<std::string> args;
  std::string reason;
  std::vector<std::string> env = {};
};

std::ostream &operator<<(std::ostream &os, const Misuse &m) { return os << m.name; }

const Misuse kMisuses[] = {
    {"NoArguments", {}, "MODE and FILE are needed"},
    {"ModeAlone", {"p"}, "FILE is needed after MODE"},
    {"UpperCaseMode", {"P", "x.hex"}, "MODE must start with p or w, not P"},
    {"UnknownOption", {"--bogus", "p", "x.hex"}, "unknown option --bogus"},
    {"JobsZero", {"--jobs", "0", "p", "x.hex"}, "--jobs needs a whole number from 1, not 0"},
    {"PortWithoutPath", {"--port"}, "--port needs a value"},
    {"TooManyArguments", {"p", "x.hex", "1", "2", "3"}, "too many arguments"},
    {"VerifyWithoutFile", {"--out", "o", "--verify"}, "--verify needs a FILE"},
    {"ReadWithTooManyIds", {"--read", "1", "2", "3"}, "too many arguments"},
    {"StartWithTooManyIds", {"--start", "1", "2", "3"}, "too many arguments"},
    {"ToolNotOnPath", {"p", "x.hex"}, "cannot run no-such-hexflash: not found on PATH",
     {"HEXFLASH_TOOL=no-such-hexflash"}},
    {"ToolPathMissing", {"p", "x.hex"},
     "cannot run /nonexistent/hexflash: No such file or directory",
     {"HEXFLASH_TOOL=/nonexistent/hexflash"}},
    {"ToolIsAFolder", {"p", "x.hex"}, "cannot run /tmp: is a folder, not a program",
     {"HEXFLASH_TOOL=/tmp"}},
    {"JobsAboveTheRange", {"--jobs", "4097", "p", "x.hex"},
     "--jobs needs a whole number from 1, not 4097"},
    {"FileMissing", {"p", "x.hex"}, "cannot read x.hex: No such file or directory"},
    {"FileIsAFolder", {"p", "/"}, "cannot read /: Is a directory"},
    // IDs are decimal 0 to 255: hexflash would read FILE as 0 and 256 as 0.
    {"ReadWithAFileForAnId", {"--read", "FILE"},
     "DEVICE_ID must be a decimal number from 0 to 255, not FILE"},
    {"IdAboveTheRange", {"p", "x.hex", "256"},
     "DEVICE_ID must be a decimal number from 0 to 255, not 256"},
    {"ChildIdWithASign", {"w", "x.hex", "1", "-1"},
     "CHILD_ID must be a decimal number from 0 to 255, not -1"},
    {"IdInHex", {"--start", "0x10"}, "DEVICE_ID must be a decimal number from 0 to 255, not 0x10"},
    {"NumbersWithoutAFile", {"--numbers", "0x100", "p", "x.hex"},
     "--numbers needs ADDR:FILE or ADDR:URI, not 0x100"},
    {"NumbersWithAnEmptyFile", {"--numbers", "0x100:", "p", "x.hex"},
     "--numbers needs ADDR:FILE or ADDR:URI, not 0x100:"},
    {"NumbersAtAnOddAddress", {"--numbers", "0x101:n", "p", "x.hex"},
     "--numbers 0x101:n: ADDR 0x101 is odd; a word's byte address is even"},
    // Each board's number would start in the upper half of a word.
    {"NumbersInHalfAWord", {"--numbers", "0x6:n", "p", "x.hex"},
     "--numbers 0x6:n: ADDR 0x6 is not a program word's byte address (a multiple of 4): the "
     "number would start in the upper half of the word at 0x4, which holds 8 bits"},
    {"NumbersOutOfReach", {"--numbers", "0x20000:n", "p", "x.hex"},
     "--numbers 0x20000:n: ADDR 0x20000 is outside 0x4 to 0x1FFFC (the word at 0 is the reset "
     "word, and the loader reaches slot 0xFFFF)"},
    {"NumbersWithRead", {"--numbers", "0x100:n", "--read"},
     "--numbers goes with a programming run (MODE FILE), not --read"},
    {"NumberInheritedForEveryBoard", {"p", "x.hex"},
     "HEXFLASH_NUMBER would give every board the same number; use --numbers ADDR:FILE",
     {"HEXFLASH_NUMBER=0x100:5"}},
    {"FileNeverEnds", {"p", "/dev/zero"}, "cannot read /dev/zero: more than 64 MiB, not a hex file"},
    {"SequenceWithANumbersFile", {"--numbers", "0x100:n", "--sequence", "serials", "p", "x.hex"},
     "--sequence goes with --numbers ADDR:URI"},
    {"SequenceNameToQuote", {"--sequence", "Serials", "p", "x.hex"},
     "--sequence needs a name of lower-case letters, digits and _ (SCHEMA.NAME for another "
     "schema), not Serials"},
    {"SyncOfAFile", {"--sync", "runs.log"},
     "--sync needs a database URI (postgresql://...), not runs.log"},
    {"SyncAndARun", {"--sync", "postgresql://station@db/line", "p", "x.hex"},
     "--sync URI takes nothing else, not p"},
    {"NumbersFromAUriWithoutAddress",
     {"--numbers", "postgresql://station:Sesame@db/line", "p", "x.hex"},
     "--numbers postgresql://station@db/line: ADDR postgresql is not a number (decimal, or 0x for "
     "hex)"},
};

class UsageError : public testing::TestWithParam<Misuse> {};

TEST_P(UsageError, StatusTwoReasonAndAUsageLineNothingStarted) {
  const Misuse &m = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> argv = {kGang};
  argv.insert(argv.end(), m.args.begin(), m.args.end());
  ChildSetup setup;
  setup.cwd = dir.path();
  std::vector<std::string> env = {"HEXFLASH_PORTS=/dev/null"};
  env.insert(env.end(), m.env.begin(), m.env.end());
  ProcessResult r = ChildProcess(argv, CleanEnvironment(env), setup).Finish(kLimitMs);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The reason and one line of usage, not the whole text.
  const std::vector<std::string> lines = SplitLines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0], "hexflash-gang: " + m.reason);
  EXPECT_EQ(lines[1].rfind("usage: hexflash-gang ", 0), 0u) << r.err;
  EXPECT_NE(lines[1].find("hexflash-gang --help"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no output folder made
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageError, testing::ValuesIn(kMisuses),
                         [](const testing::TestParamInfo<Misuse> &i) { return i.param.name; });

}  // namespace
