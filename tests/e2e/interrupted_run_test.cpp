// Runs ended early, by a signal to the tool, against hexflash-sim --serve at
// a real line rate: the exact output and status of the stopped run, and a
// next run on the same board that gets through at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

constexpr int kLimitMs = 20000;
constexpr int kNobody = 65534;
const std::string kNextHex = ":0400000001020304F2\n:00000001FF\n";
const std::string kNextRun =
    "Open target device:ID 255 OK\nOK\nErasing program memory * OK\nWriting new program * OK\n"
    "Reading program memory * OK\nVerifying program code ** OK\nProgramming succeeded\n"
    "Run new program!\n";

// One served board, its port usable by the unprivileged user too, and the
// tool and its files in a folder that user may enter.
class ServedBoard {
 public:
  explicit ServedBoard(const std::string &baud)
      : sim_({HEXFLASH_BINARY_DIR "/hexflash-sim", "--baud", baud, "--serve"},
             CleanEnvironment({})) {
    std::string boardLine, portsLine;
    if (!sim_.ReadLine(&boardLine, kLimitMs) || !sim_.ReadLine(&portsLine, kLimitMs)) return;
    port_ = boardLine.substr(9, boardLine.size() - 10);  // "board 1: PATH\n"
    chmod(port_.c_str(), 0666);
    chmod(dir_.path().c_str(), 0755);
    tool_ = dir_ / "hexflash";
    std::filesystem::copy_file(HEXFLASH_BINARY_DIR "/hexflash", tool_);
    chmod(tool_.c_str(), 0755);
    std::filesystem::copy_file(HEXFLASH_SOURCE_DIR "/examples/blink.hex", dir_ / "blink.hex");
    WriteFile(dir_ / "next.hex", kNextHex);
  }
  bool ok() const { return !port_.empty(); }
  const std::string &Port() const { return port_; }
  std::string File(const char *name) const { return dir_ / name; }

  ChildProcess *Start(const std::string &file, int uid, const std::string &flag = "") {
    ChildSetup setup;
    setup.runAsUid = uid;
    std::vector<std::string> argv = {tool_, "p", file};
    if (!flag.empty()) argv.insert(argv.begin() + 1, flag);
    tools_.emplace_back(new ChildProcess(
        argv, CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=" + port_}), setup));
    return tools_.back().get();
  }
  // The summary line without the port.
  std::string Stop() {
    sim_.Signal(SIGTERM);
    return WithoutPorts(sim_.Finish(kLimitMs).err);
  }

 private:
  TempDir dir_;
  ChildProcess sim_;
  std::string port_;
  std::string tool_;
  std::vector<std::unique_ptr<ChildProcess>> tools_;
};

std::string Opened(const std::string &file) {
  return kBanner + "Open target file " + file + " OK! \nRead hex file " + file + " OK\n";
}

// Reads lines until `wanted` (the start of the stage that is to be stopped).
bool WaitForLine(ChildProcess *tool, const std::string &wanted) {
  for (std::string line; tool->ReadLine(&line, kLimitMs);) {
    if (line == wanted) return true;
  }
  return false;
}

struct StopCase {
  std::string name;
  const char *baud;
  std::string after;  // the line after which the signal goes, "" for "Read hex file ..."
  int delayMs;
  std::string head;   // what the stopped stage prints before its marks
  std::string fail;   // the failure line after the marks
  int uid;
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

std::vector<StopCase> StopCases() {
  const std::string erased = "Erasing program memory ********* OK\n";
  const std::string written = "Writing new program ********* OK\n";
  std::vector<StopCase> cases;
  for (int uid : {-1, kNobody}) {
    const std::string who = uid < 0 ? "AsRoot" : "AsNobody";
    // 2400 baud: the 18 erase blocks take 0.3 s; 9600: a row takes 0.27 s.
    cases.push_back({"", "2400", "", 0, "Open target device:ID 255 ", "Error:interrupted\n", uid});
    cases.push_back({"", "2400", "OK\n", 0, "Erasing program memory ", "Error:interrupted\n", uid});
    cases.push_back({"", "9600", erased, 100, "Writing new program ", "Error: interrupted\n", uid});
    cases.push_back({"", "9600", written, 100, "Reading program memory ", "Error: interrupted\n",
                     uid});
    const char *names[] = {"Selection", "Erase", "Write", "Read"};
    for (int k = 0; k < 4; ++k) cases[cases.size() - 4 + k].name = names[k] + who;
  }
  return cases;
}

class StoppedRun : public testing::TestWithParam<StopCase> {};

TEST_P(StoppedRun, EndsBetweenCommandsAndTheNextRunGetsThrough) {
  const StopCase &c = GetParam();
  if (c.uid >= 0 && geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ServedBoard board(c.baud);
  ASSERT_TRUE(board.ok());
  const std::string file = board.File("blink.hex");
  ChildProcess *tool = board.Start(file, c.uid);
  const std::string after = c.after.empty() ? "Read hex file " + file + " OK\n" : c.after;
  ASSERT_TRUE(WaitForLine(tool, after));
  std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
  tool->Signal(SIGINT);
  const ProcessResult stopped = tool->Finish(kLimitMs);

  const size_t at = stopped.out.find(c.head);
  ASSERT_NE(at, std::string::npos) << stopped.out;
  std::string tail = stopped.out.substr(at + c.head.size());
  tail.erase(0, tail.find_first_not_of('*'));
  EXPECT_EQ(tail, c.fail) << stopped.out;
  EXPECT_EQ(stopped.out.find("succeeded"), std::string::npos);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.err, "");

  const std::string next = board.File("next.hex");
  const ProcessResult again = board.Start(next, c.uid)->Finish(kLimitMs);
  EXPECT_EQ(again.out, Opened(next) + kNextRun);
  EXPECT_EQ(again.status, 1);

  const std::string summary = board.Stop();
  EXPECT_NE(summary.find(", stray bytes: 0\n"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("refused"), std::string::npos) << summary;
}

INSTANTIATE_TEST_SUITE_P(Interrupted, StoppedRun, testing::ValuesIn(StopCases()),
                         [](const testing::TestParamInfo<StopCase> &i) { return i.param.name; });

struct WaitCase {
  const char *name;
  const char *board;               // hexflash-sim --board
  std::vector<std::string> args;   // FILE stands for blink.hex, OUT for a read-out
  std::string tail;                // the end of standard output
};

void PrintTo(const WaitCase &c, std::ostream *os) { *os << c.name; }

const std::string kSelecting = "Open target device:ID 255 ";
// Answers every greeting with the mode byte of mode w but is not board 255,
// so the child ID that follows goes unanswered.
const char kSilentChild[] = "id=3,reply=31";
const std::string kChildStopped = kSelecting + "OK\nOpen child device:ID 7 Error:interrupted\n";

const WaitCase kWaitCases[] = {
    {"Program", "silent", {"p", "FILE"}, kSelecting + "Error:interrupted\n"},
    {"Child", kSilentChild, {"w", "FILE", "255", "7"}, kChildStopped},
    {"Start", "silent", {"--start"}, kSelecting + "Error:interrupted\n"},
    {"Verify", "silent", {"--verify", "FILE"}, kSelecting + "Error:interrupted\n"},
    {"Read", "silent", {"--read", "OUT"}, kSelecting + "Error:interrupted\n"},
    {"ReadChild", kSilentChild, {"--read", "OUT", "255", "7"}, kChildStopped},
};

class StoppedWait : public testing::TestWithParam<WaitCase> {};

// A stop while the tool waits for the greeting's or the child's answer ends
// the run at once, not after the 5 s time-out, as an interruption: no
// time-out text, nothing on standard error, "interrupted" in the record.
TEST_P(StoppedWait, EndsAtOnceAsInterrupted) {
  const WaitCase &c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string log = dir / "runs.log";
  std::vector<std::string> argv = {HEXFLASH_BINARY_DIR "/hexflash-sim", "--board", c.board, "--",
                                   HEXFLASH_BINARY_DIR "/hexflash"};
  for (const std::string &a : c.args) {
    argv.push_back(a == "FILE" ? HEXFLASH_SOURCE_DIR "/examples/blink.hex"
                   : a == "OUT" ? dir / "out.hex"
                                : a);
  }
  ChildProcess run(argv, CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_LOG=" + log}));
  std::string soFar;
  ASSERT_TRUE(run.WaitForOutput(kSelecting, &soFar, kLimitMs)) << soFar;
  // Past the 300 ms reset pause and the greeting: the answer is awaited.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const auto signalled = std::chrono::steady_clock::now();
  run.Signal(SIGINT);  // the simulator passes it on
  const ProcessResult r = run.Finish(kLimitMs);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - signalled);
  // Generous: the time-out would end it 4.5 s after the signal.
  EXPECT_LT(took.count(), 2000);
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << r.out;
  EXPECT_EQ(r.err.find("hexflash: "), std::string::npos) << r.err;
  const std::vector<std::string> lines = SplitLines(ReadFile(log));
  ASSERT_EQ(lines.size(), 1u);
  const nlohmann::json record = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(record["error"], "interrupted");
  EXPECT_EQ(record["failed_stage"], "select");
  EXPECT_EQ(record["status"], 0);
  EXPECT_TRUE(record["detail"].is_null() || record["detail"].empty()) << record.dump();
  EXPECT_FALSE(std::filesystem::exists(dir / "out.hex"));
}

INSTANTIATE_TEST_SUITE_P(Interrupted, StoppedWait, testing::ValuesIn(kWaitCases),
                         [](const testing::TestParamInfo<WaitCase> &i) { return i.param.name; });

// A second signal does not wait for the command in progress: the tool ends
// at once without a failure line, with a failed run's status, and the port
// is released (no lock, no exclusive flag) while the board is still busy
// with that command.
TEST(StoppedRun, ASecondSignalEndsAtOnceAndReleasesThePort) {
  const struct {
    const char *flag;
    int second;
    int status;
  } cases[] = {{"", SIGINT, 0}, {"--status=posix", SIGTERM, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flag);
    // A board of its own: the last one is left in the middle of a row.
    ServedBoard board("2400");
    ASSERT_TRUE(board.ok());
    ChildProcess *tool = board.Start(board.File("blink.hex"), -1, c.flag);
    ASSERT_TRUE(WaitForLine(tool, "Erasing program memory ********* OK\n"));
    // A write row takes 1.1 s at 2400 baud.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tool->Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tool->Signal(c.second);
    const ProcessResult stopped = tool->Finish(kLimitMs);
    EXPECT_EQ(stopped.status, c.status);
    EXPECT_EQ(stopped.out.find("Error"), std::string::npos) << stopped.out;

    const int fd = open(board.Port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    board.Stop();
  }
}

// SIGKILL cannot be caught: the board goes on sending the row it was asked
// for. Those bytes are dropped after the next run's reset pause, so they are
// not taken for the greeting's answer.
TEST(KilledRun, BytesStillArrivingFromTheBoardAreNotTakenForTheAnswer) {
  ServedBoard board("9600");
  ASSERT_TRUE(board.ok());
  ChildProcess *tool = board.Start(board.File("blink.hex"), -1);
  ASSERT_TRUE(WaitForLine(tool, "Writing new program ********* OK\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // inside the first read row
  tool->Signal(SIGKILL);
  EXPECT_EQ(tool->Finish(kLimitMs).status, 128 + SIGKILL);
  const std::string next = board.File("next.hex");
  const ProcessResult again = board.Start(next, -1)->Finish(kLimitMs);
  EXPECT_EQ(again.out, Opened(next) + kNextRun);
  EXPECT_EQ(again.status, 1);
  board.Stop();
}

// A killed tool leaves the port's exclusive flag set; the simulator clears
// it once the line is idle and nobody holds the port, so an unprivileged
// user's run can open it.
TEST(KilledRun, AnUnprivilegedRunCanOpenThePortAfterwards) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ServedBoard board("9600");
  ASSERT_TRUE(board.ok());
  ChildProcess *tool = board.Start(board.File("blink.hex"), -1);
  ASSERT_TRUE(WaitForLine(tool, "Erasing program memory ********* OK\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // writing
  tool->Signal(SIGKILL);
  tool->Finish(kLimitMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));  // idle a second, then cleared
  const std::string next = board.File("next.hex");
  const ProcessResult again = board.Start(next, kNobody)->Finish(kLimitMs);
  EXPECT_EQ(again.out.find("FT_Open failed"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("Open target device:ID 255 "), std::string::npos) << again.out;
  board.Stop();
}

// Killed in its pause after the reset, an unprivileged run leaves the flag
// set without a byte on the line: nothing wakes the simulator but its own
// once-a-second look, and the next unprivileged run (which waits a few
// seconds for a port held by a run that is ending) gets the port.
TEST(KilledRun, KilledInThePauseAfterTheResetTheNextUnprivilegedRunProgramsTheBoard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ServedBoard board("9600");
  ASSERT_TRUE(board.ok());
  ChildProcess *tool = board.Start(board.File("blink.hex"), kNobody);
  std::string soFar;
  ASSERT_TRUE(tool->WaitForOutput("Open target device:ID 255 ", &soFar, kLimitMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // inside the 300 ms pause
  tool->Signal(SIGKILL);
  tool->Finish(kLimitMs);
  const std::string next = board.File("next.hex");
  const ProcessResult again = board.Start(next, kNobody)->Finish(kLimitMs);
  EXPECT_EQ(again.out, Opened(next) + kNextRun);
  EXPECT_EQ(again.status, 1);
  board.Stop();
}

}  // namespace
