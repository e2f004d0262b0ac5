// hexflash --verify, --read and --start against hexflash-sim --serve: one
// board kept between runs, so a run finds it as the previous one left it,
// and its dump at the end to compare read-outs with.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/hex_slots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLimitMs = 30000;
const std::string kBlink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";
const std::string kLarge = HEXFLASH_SOURCE_DIR "/examples/large.hex";

// One served board; Stop() ends the simulator, which writes DIR/mem.hex.
class ServedBoard {
 public:
  explicit ServedBoard(const std::vector<std::string> &options) {
    std::vector<std::string> argv = {HEXFLASH_BINARY_DIR "/hexflash-sim", "--dump",
                                     dir_ / "mem.hex"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--serve");
    sim_.reset(new ChildProcess(argv, CleanEnvironment({})));
    std::string boardLine, portsLine;
    if (!sim_->ReadLine(&boardLine, kLimitMs) || !sim_->ReadLine(&portsLine, kLimitMs)) return;
    port_ = boardLine.substr(9, boardLine.size() - 10);  // "board 1: PATH\n"
  }
  bool ok() const { return !port_.empty(); }
  const std::string &Port() const { return port_; }
  std::string File(const char *name) const { return dir_ / name; }

  ChildProcess *Start(const std::vector<std::string> &args,
                      const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv = {HEXFLASH_BINARY_DIR "/hexflash"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> all = {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=" + port_};
    all.insert(all.end(), env.begin(), env.end());
    tools_.emplace_back(new ChildProcess(argv, CleanEnvironment(all)));
    return tools_.back().get();
  }
  ProcessResult Run(const std::vector<std::string> &args,
                    const std::vector<std::string> &env = {}) {
    return Start(args, env)->Finish(kLimitMs);
  }
  // The simulator's summary, ports left out.
  std::string Stop() {
    sim_->Signal(SIGTERM);
    return WithoutPorts(sim_->Finish(kLimitMs).err);
  }
  // Names in the folder besides the ones given: left-over temporary files.
  std::vector<std::string> OtherFiles(const std::vector<std::string> &known) const {
    std::vector<std::string> other;
    for (const auto &entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      bool listed = false;
      for (const std::string &k : known) listed = listed || k == name;
      if (!listed) other.push_back(name);
    }
    return other;
  }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> sim_;
  std::string port_;
  std::vector<std::unique_ptr<ChildProcess>> tools_;
};

std::string FileLines(const std::string &file) {
  return "Open target file " + file + " OK! \nRead hex file " + file + " OK\n";
}

const std::string kSelected = "Open target device:ID 255 OK\nOK\n";

// Every record well formed (its checksum, 16 data bytes at a 16-byte
// address), a type-04 record before the data of each 64 KiB, the end last.
void ExpectReadOutShape(const std::string &text) {
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), ":00000001FF");
  int upper = -1;
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    const std::string &line = lines[k];
    ASSERT_GE(line.size(), 11u) << line;
    unsigned sum = 0;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
      sum += std::stoul(line.substr(i, 2), nullptr, 16);
    }
    EXPECT_EQ(sum & 0xFF, 0u) << line;
    const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
    const unsigned address = std::stoul(line.substr(3, 4), nullptr, 16);
    const std::string type = line.substr(7, 2);
    if (type == "04") {
      upper = static_cast<int>(std::stoul(line.substr(9, 4), nullptr, 16));
      continue;
    }
    ASSERT_EQ(type, "00") << line;
    EXPECT_GE(upper, 0) << "data before any type-04 record: " << line;
    EXPECT_EQ(count, 16u) << line;
    EXPECT_EQ(address % 16, 0u) << line;
  }
}

// Programmed, then verified, read out whole (across the upper 64 KiB),
// compared with the board's dump slot for slot, and the read-out verified.
TEST(Operations, VerifyReadOutAndVerifyTheReadOut) {
  ServedBoard board({});
  ASSERT_TRUE(board.ok());
  ProcessResult r = board.Run({"p", kLarge});
  ASSERT_EQ(r.status, 1) << r.out;

  r = board.Run({"--verify", kLarge});
  EXPECT_EQ(r.out, kBanner + FileLines(kLarge) + kSelected +
                       "Reading program memory ********* OK\n"
                       "Verifying program code ********* OK\n"
                       "The board holds " + kLarge + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);

  const std::string out = board.File("out.hex");
  r = board.Run({"--read", out});
  EXPECT_EQ(r.out, kBanner + kSelected + "Reading program memory ********* OK\n"
                       "Read 65536 slots into " + out + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  const std::string text = ReadFile(out);
  ExpectReadOutShape(text);

  r = board.Run({"--verify", out});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("The board holds " + out + "\n"), std::string::npos) << r.out;

  const std::string summary = board.Stop();
  EXPECT_NE(summary.find("run command: yes"), std::string::npos) << summary;
  const std::vector<uint16_t> held = SlotsOf(ReadFile(board.File("mem.hex")));
  const std::vector<uint16_t> readOut = SlotsOf(text);
  for (size_t a = 0; a < held.size(); ++a) ASSERT_EQ(readOut[a], held[a]) << "slot " << a;
  EXPECT_EQ(held[0], 0x7000);
  EXPECT_EQ(held[40959] == ErasedSlot(40959), false) << "large.hex ends at slot 40960";
}

// The first N slots rounded up to whole 128-slot rows; nothing past them in
// the file (the board holds the file's slots alone, to compare with).
TEST(Operations, ReadSlotsRoundsUpToWholeRows) {
  ServedBoard board({"--board", "raw=" + kLarge});
  ASSERT_TRUE(board.ok());
  const struct {
    const char *value;
    uint32_t slots;
    const char *marks;
  } cases[] = {
      {"1", 128, "*"}, {"128", 128, "*"}, {"129", 256, "**"}, {"65536", 65536, "*********"},
  };
  const std::vector<uint16_t> large = SlotsOf(ReadFile(kLarge));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    const std::string out = board.File("part.hex");
    const ProcessResult r =
        board.Run({"--read", out}, {std::string("HEXFLASH_READ_SLOTS=") + c.value});
    EXPECT_EQ(r.out, kBanner + kSelected + "Reading program memory " + c.marks + " OK\nRead " +
                         std::to_string(c.slots) + " slots into " + out + "\n");
    EXPECT_EQ(r.status, 1);
    const std::vector<uint16_t> got = SlotsOf(ReadFile(out));
    for (uint32_t a = 0; a < kImageSlots; ++a) {
      ASSERT_EQ(got[a], a < c.slots ? large[a] : ErasedSlot(a)) << "slot " << a;
    }
  }
  // 4294967297 is 2^32 + 1: a count that wrapped would read it as 1.
  for (const char *bad : {"0", "65537", "12x", "-1", "4294967297", "18446744073709551617"}) {
    SCOPED_TRACE(bad);
    const ProcessResult r =
        board.Run({"--read", board.File("bad.hex")}, {std::string("HEXFLASH_READ_SLOTS=") + bad});
    EXPECT_EQ(r.out, kBanner + "Error:bad HEXFLASH_READ_SLOTS\n");
    EXPECT_EQ(r.err, std::string("hexflash: HEXFLASH_READ_SLOTS: ") + bad +
                         " is not a slot count from 1 to 65536\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(board.File("bad.hex")));
  }
  board.Stop();
}

// An odd slot's high byte has no place in the file: the read goes through
// and says so, with the slot and the count.
TEST(Operations, ReadOutOfAnOddSlotsHighByteIsAnnounced) {
  ServedBoard board({"--board", "load=" + kBlink + ",corrupt=5:0x1234,corrupt=9:0x0100"});
  ASSERT_TRUE(board.ok());
  const std::string out = board.File("out.hex");
  const ProcessResult r = board.Run({"--read", out}, {"HEXFLASH_READ_SLOTS=128"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, "hexflash: " + out +
                       ": 2 odd slots hold a high byte the HEX layout cannot keep, the first at "
                       "slot 0x0005; the file has 0x00 there\n");
  const std::vector<uint16_t> got = SlotsOf(ReadFile(out));
  EXPECT_EQ(got[5], 0x0034);
  EXPECT_EQ(got[9], 0x0000);
  board.Stop();
}

// A file that cannot be written is refused before any adapter is opened; a
// failed read leaves the old file as it was and no temporary file.
TEST(Operations, ReadOutNeverLeavesAPartialFile) {
  ServedBoard board({"--board", "hangup=3"});
  ASSERT_TRUE(board.ok());
  const std::string nowhere = board.File("no-such-folder/out.hex");
  ProcessResult r = board.Run({"--read", nowhere});
  EXPECT_EQ(r.out, kBanner + "Error:unable to write " + nowhere + "\n");
  EXPECT_EQ(r.err, "hexflash: " + nowhere + ": No such file or directory\n");
  EXPECT_EQ(r.status, 0);
  r = board.Run({"--read", board.File("")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;

  // A device is written in place, not replaced by a plain file.
  r = board.Run({"--read", "/dev/null"}, {"HEXFLASH_READ_SLOTS=128"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const std::string kept = board.File("kept.hex");
  WriteFile(kept, "what was there\n");
  r = board.Run({"--read", kept});
  // The third row of 512: too early for a mark.
  EXPECT_EQ(r.out, kBanner + kSelected + "Reading program memory Error: Read ftStatus 4\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(kept), "what was there\n");
  const std::string summary = board.Stop();
  EXPECT_NE(summary.find("line dropped"), std::string::npos) << summary;
  EXPECT_EQ(board.OtherFiles({"kept.hex", "mem.hex"}), std::vector<std::string>{});
}

// Ctrl-C during a read-out: the row in progress is finished, then the run
// ends as a programming run does. A second signal ends it at once. Either
// way no file is made, not even the temporary one.
TEST(Operations, ReadOutInterruptedBySignals) {
  const struct {
    const char *name;
    std::vector<int> pausesMs;  // before each SIGINT; a row takes 0.27 s
    bool failureLine;
  } cases[] = {
      {"one signal", {400}, true},
      {"a second signal inside the first row", {80, 50}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ServedBoard board({"--baud", "9600"});
    ASSERT_TRUE(board.ok());
    const std::string out = board.File("out.hex");
    ChildProcess *tool = board.Start({"--read", out});
    std::string soFar;
    ASSERT_TRUE(tool->WaitForOutput("Reading program memory ", &soFar, kLimitMs)) << soFar;
    for (int pause : c.pausesMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      tool->Signal(SIGINT);
    }
    const ProcessResult r = tool->Finish(kLimitMs);
    EXPECT_EQ(r.status, 0);
    if (c.failureLine) {
      EXPECT_EQ(r.out, kBanner + kSelected + "Reading program memory Error: interrupted\n");
      const ProcessResult again = board.Run({"--start"});
      EXPECT_EQ(again.status, 1) << again.out;
      const std::string summary = board.Stop();
      EXPECT_NE(summary.find(", stray bytes: 0"), std::string::npos) << summary;
    } else {
      EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
      board.Stop();
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(board.OtherFiles({"mem.hex"}), std::vector<std::string>{});
  }
}

// A programming run stopped in the middle leaves the board in its loader;
// --start sends it the run command alone.
TEST(Operations, StartABoardLeftInItsLoader) {
  ServedBoard board({"--baud", "2400"});
  ASSERT_TRUE(board.ok());
  ChildProcess *tool = board.Start({"p", kBlink});
  std::string soFar;
  ASSERT_TRUE(tool->WaitForOutput("Erasing program memory ", &soFar, kLimitMs)) << soFar;
  tool->Signal(SIGINT);
  const ProcessResult stopped = tool->Finish(kLimitMs);
  ASSERT_EQ(stopped.status, 0);
  ASSERT_NE(stopped.out.find("Error:interrupted\n"), std::string::npos) << stopped.out;

  const ProcessResult r = board.Run({"--start"});
  EXPECT_EQ(r.out, kBanner + kSelected + "Run new program!\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  // The run byte is still crossing the paced line when the tool has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string summary = board.Stop();
  EXPECT_NE(summary.find("0 rows written, 0 rows read, run command: yes"), std::string::npos)
      << summary;
}

// Two boards, the variable naming the wrong one: --port picks the other,
// over the variable, as a flag in front of any operation.
TEST(Operations, PortFlagBeatsTheVariable) {
  ChildProcess sim({HEXFLASH_BINARY_DIR "/hexflash-sim", "--board", "id=3", "--board", "id=7",
                    "--serve"},
                   CleanEnvironment({}));
  std::vector<std::string> ports;
  std::string line;
  for (int k = 0; k < 2 && sim.ReadLine(&line, kLimitMs); ++k) {
    ports.push_back(line.substr(9, line.size() - 10));  // "board K: PATH\n"
  }
  ASSERT_EQ(ports.size(), 2u);
  const auto start = [&](const std::vector<std::string> &args) {
    std::vector<std::string> argv = {HEXFLASH_BINARY_DIR "/hexflash"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_PORT=" + ports[0]}))
        .Finish(kLimitMs);
  };
  const ProcessResult wrong = start({"--start", "7"});
  EXPECT_EQ(wrong.out, kBanner + "Open target device:ID 7 Error:Failed: There is no ID 7 device\n\n");
  EXPECT_EQ(wrong.status, 0);
  for (const std::vector<std::string> &flag :
       {std::vector<std::string>{"--port", ports[1]}, {"-P", ports[1]}, {"--port=" + ports[1]}}) {
    std::vector<std::string> args = flag;
    args.insert(args.end(), {"--start", "7"});
    const ProcessResult right = start(args);
    EXPECT_EQ(right.out, kBanner + "Open target device:ID 7 OK\nOK\nRun new program!\n");
    EXPECT_EQ(right.err, "");
    EXPECT_EQ(right.status, 1);
  }
  sim.Signal(SIGTERM);
  sim.Finish(kLimitMs);
}

// -q: only the last line of what completed, or the failure line alone;
// standard error and the status as without it. --status=posix beside it.
TEST(Operations, QuietShowsOnlyTheLastLine) {
  ServedBoard board({"--board", "id=255"});
  ASSERT_TRUE(board.ok());
  const std::string out = board.File("out.hex");
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"-q", "p", kBlink}, "Run new program!\n", 1},
      {{"--quiet", "--verify", kBlink}, "The board holds " + kBlink + "\n", 1},
      {{"-q", "--status=posix", "--verify", kBlink}, "The board holds " + kBlink + "\n", 0},
      {{"-q", "--read", out, "255"}, "Read 256 slots into " + out + "\n", 1},
      {{"-q", "--start"}, "Run new program!\n", 1},
      {{"-q", "p", kBlink, "3"}, "Error:Failed: There is no ID 3 device\n", 0},
      {{"-q", "--status=posix", "p", kBlink, "3"}, "Error:Failed: There is no ID 3 device\n", 1},
      {{"-q", "p", board.File("none.hex")}, "Error:unable to opne target file\n", 0},
      {{"-q", "--status=posix", "P"}, "Error:unknown mode option\n", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProcessResult r = board.Run(c.args, {"HEXFLASH_READ_SLOTS=256"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    // Standard error as the same run without the flag gives it.
    std::vector<std::string> plain;
    for (const std::string &a : c.args) {
      if (a != "-q" && a != "--quiet") plain.push_back(a);
    }
    EXPECT_EQ(board.Run(plain, {"HEXFLASH_READ_SLOTS=256"}).err, r.err);
  }
  board.Stop();
}

// A shell command programming FILE on the served board at 9600 baud, with
// nothing of the test's environment.
std::string ProgramAt9600(const ServedBoard &board, const std::string &file) {
  return "env -i PATH=/usr/bin:/bin HEXFLASH_LINK=serial HEXFLASH_PORT=" + board.Port() +
         " HEXFLASH_BAUD=9600 " HEXFLASH_BINARY_DIR "/hexflash p " + file;
}

// tmux as the user's terminal, 80 columns: during a stage the line shows a
// share done and the time left after the marks; at the end the screen holds
// exactly the lines of a run without it (tmux drops trailing blanks). With
// standard output piped to the same screen (| cat, | tee) the pipe's reader
// writes when it likes, so nothing is drawn. Standard error as a pipe gets
// none of it.
TEST(Operations, ProgressOnATerminalOnly) {
  ServedBoard board({"--baud", "9600"});
  ASSERT_TRUE(board.ok());
  TempDir dir;
  WriteFile(dir / "blink.hex", ReadFile(kBlink));
  // A server of its own for each case: a server told to end may still hold
  // its socket when the next case starts one.
  std::string socket;
  const auto tmux = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "tmux", "-S", socket});
    return ChildProcess(args, CleanEnvironment({})).Finish(kLimitMs);
  };
  const struct {
    const char *pipe;
    const char *status;  // the last command's: hexflash's, or the pipe's reader's
  } cases[] = {{"", "1"}, {" | cat", "0"}, {" | tee log", "0"}};
  int served = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pipe);
    socket = dir / ("tmux-" + std::to_string(++served) + ".sock");
    const std::string command =
        ProgramAt9600(board, "blink.hex") + c.pipe + "; echo status $?; sleep 60";
    ASSERT_EQ(tmux({"new-session", "-d", "-x", "80", "-y", "30", "-c", dir.path(), command}).status,
              0);
    std::string screen, during;
    for (int waited = 0; waited < kLimitMs; waited += 50) {
      screen = tmux({"capture-pane", "-p"}).out;
      for (const std::string &line : SplitLines(screen)) {
        if (during.empty() && line.find("% ") != std::string::npos) during = line;
      }
      if (screen.find("status ") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tmux({"kill-server"});
    if (c.pipe[0] == '\0') {
      EXPECT_TRUE(during.rfind("Writing new program ", 0) == 0 ||
                  during.rfind("Reading program memory ", 0) == 0 ||
                  during.rfind("Erasing program memory ", 0) == 0)
          << during;
      EXPECT_NE(during.find(" left"), std::string::npos) << during;
    } else {
      EXPECT_EQ(during, "");
    }
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    EXPECT_EQ(screen + "\n",
              "hexflash " HEXFLASH_VERSION " - program a target board through its resident loader\n"
              "Open target file blink.hex OK!\nRead hex file blink.hex OK\n" +
                  kSelected +
                  "Erasing program memory ********* OK\nWriting new program ********* OK\n"
                  "Reading program memory ********* OK\nVerifying program code ********* OK\n"
                  "Programming succeeded\nRun new program!\nstatus " + c.status + "\n");
  }

  const ProcessResult piped = board.Run({"p", dir / "blink.hex"}, {"HEXFLASH_BAUD=9600"});
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "");
  board.Stop();
}

// Started with a standard descriptor closed, the tool opens the port apart
// from them: none of its text (labels and marks, the live progress that a
// port would pass for a terminal, the -v trace) reaches the board, and the
// run passes. A name for the closed descriptor still names nothing, so a
// read-out or a log sent there is refused as before, not lost.
TEST(Operations, ClosedStandardDescriptorsSendNothingToTheBoard) {
  ServedBoard board({});
  ASSERT_TRUE(board.ok());
  const auto run = [&](const std::string &words, const std::string &redirection) {
    const std::string command = "exec /usr/bin/env -i HEXFLASH_LINK=serial HEXFLASH_PORTS=" +
                                board.Port() + " " HEXFLASH_BINARY_DIR "/hexflash " + words + " " +
                                redirection;
    return ChildProcess({"/bin/sh", "-c", command}, {}).Finish(kLimitMs);
  };
  const struct {
    const char *flags;
    const char *redirection;
  } cases[] = {{"", ">&-"}, {"", ">/dev/null 2>&-"}, {"-v ", "2>&-"}, {"", "<&-"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.flags) + c.redirection);
    const ProcessResult r = run(c.flags + ("p " + kBlink), c.redirection);
    EXPECT_EQ(r.status, 1) << r.out;
    if (r.out.empty()) continue;
    EXPECT_EQ(r.out, kBanner + FileLines(kBlink) + kSelected +
                         "Erasing program memory ********* OK\nWriting new program ********* OK\n"
                         "Reading program memory ********* OK\nVerifying program code ********* OK\n"
                         "Programming succeeded\nRun new program!\n");
  }
  const ProcessResult readOut = run("--read /dev/stdout", ">&-");
  EXPECT_EQ(readOut.status, 0);
  EXPECT_EQ(readOut.err, "hexflash: /dev/stdout: Bad file descriptor\n");
  const ProcessResult log = run("--log /dev/stderr p " + kBlink, "2>&-");
  EXPECT_EQ(log.status, 0);
  EXPECT_EQ(log.out, kBanner + "Error:unable to open log file /dev/stderr\n");
  const std::string summary = board.Stop();
  EXPECT_NE(summary.find("run command: yes, stray bytes: 0\n"), std::string::npos) << summary;
}

// What the live progress says, as a terminal got it: each timed stage starts
// at 0% with the whole stage's time at ten bits a byte (blink.hex at 9600:
// 18 erase blocks of 4 bytes, 9 write rows of 263 and 9 read rows of 262, so
// 0:01, 0:03 and 0:03), and ends at 99% with nothing left, never 100%.
TEST(Operations, ProgressTellsTheShareAndTheTimeLeft) {
  ServedBoard board({"--baud", "9600"});
  ASSERT_TRUE(board.ok());
  TempDir dir;
  WriteFile(dir / "blink.hex", ReadFile(kBlink));
  const std::string command = ProgramAt9600(board, dir / "blink.hex");
  // script(1) runs it on a pseudo-terminal and keeps every byte it wrote.
  const std::string typescript = dir / "typescript";
  const ProcessResult r =
      ChildProcess({"/usr/bin/script", "-q", "-e", "-c", command, typescript}, CleanEnvironment({}))
          .Finish(kLimitMs);
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  const std::string screen = ReadFile(typescript);
  std::vector<std::string> firsts, lasts;
  for (size_t at = 0; (at = screen.find("% ", at)) != std::string::npos; ++at) {
    size_t from = at;
    while (from > 0 && screen[from - 1] >= '0' && screen[from - 1] <= '9') --from;
    const std::string shown = screen.substr(from, screen.find(" left", at) + 5 - from);
    if (shown.rfind("0% ", 0) == 0) firsts.push_back(shown);
    if (firsts.empty()) continue;
    if (lasts.size() < firsts.size()) lasts.push_back("");
    lasts.back() = shown;
    EXPECT_NE(shown.rfind("100%", 0), 0u) << shown;
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"0% 0:01 left", "0% 0:03 left", "0% 0:03 left"}));
  EXPECT_EQ(lasts, std::vector<std::string>(3, "99% 0:00 left"));
  board.Stop();
}

// What was drawn and then taken back on a terminal: each run of backspaces
// and the characters it steps back over, with the columns those started and
// ended at on a terminal `columns` wide (a character written past the last
// column goes to the next row). The blanks that take a drawing back are left
// out.
struct Drawn {
  std::string text;
  size_t first, last;
};
std::vector<Drawn> DrawnAndTakenBack(const std::string &typed, size_t columns) {
  std::vector<Drawn> drawn;
  std::vector<size_t> columnOf(typed.size(), 0);
  size_t at = 0;
  for (size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    if (c == '\r') {
      at = 0;
    } else if (c == '\b') {
      if (at > 0) --at;
      if (i > 0 && typed[i - 1] == '\b') continue;
      size_t n = 0;
      while (i + n < typed.size() && typed[i + n] == '\b') ++n;
      if (n > i) continue;
      const std::string text = typed.substr(i - n, n);
      if (text.find_first_not_of(' ') != std::string::npos) {
        drawn.push_back({text, columnOf[i - n], columnOf[i - 1]});
      }
    } else if (static_cast<unsigned char>(c) >= ' ') {
      if (at == columns) at = 0;
      columnOf[i] = at++;
    }
  }
  return drawn;
}

// A narrow terminal: the progress is cut to what fits before the last
// column, which it never writes (the terminal would wrap there). Sharing the
// terminal with standard output it starts where that output's line stands;
// on a terminal of its own, with standard output in a file, at its first
// column, however far that file's line has gone.
TEST(Operations, ProgressFitsANarrowTerminal) {
  ServedBoard board({"--baud", "9600"});
  ASSERT_TRUE(board.ok());
  TempDir dir;
  WriteFile(dir / "blink.hex", ReadFile(kBlink));
  const struct {
    const char *name;
    size_t columns;
    bool stdoutToFile;
    bool cut;  // else every drawing is whole
  } cases[] = {
      {"sharing 36 columns with standard output", 36, false, true},
      {"alone on 10 columns", 10, true, true},
      {"alone on 30 columns", 30, true, false},
  };
  const std::regex whole(" [ 0-9][0-9]% [0-9]:[0-9][0-9] left");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string typescript = dir / "typescript";
    const std::string command = "stty cols " + std::to_string(c.columns) + "; " +
                                ProgramAt9600(board, dir / "blink.hex") +
                                (c.stdoutToFile ? " >" + (dir / "out.txt") : std::string());
    const ProcessResult r =
        ChildProcess({"/usr/bin/script", "-q", "-e", "-c", command, typescript},
                     CleanEnvironment({}))
            .Finish(kLimitMs);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    // What the tool wrote: script's own first and last lines left out.
    std::string typed = ReadFile(typescript);
    if (typed.rfind("Script started", 0) == 0) typed.erase(0, typed.find('\n') + 1);
    const size_t done = typed.rfind("\nScript done");
    if (done != std::string::npos) typed.erase(done);
    const std::vector<Drawn> drawn = DrawnAndTakenBack(typed, c.columns);
    EXPECT_FALSE(drawn.empty());
    size_t widest = 0;
    std::vector<std::string> offColumnZero, notWhole;
    for (const Drawn &d : drawn) {
      widest = std::max(widest, d.last);
      if (c.stdoutToFile && d.first != 0) offColumnZero.push_back(d.text);
      if (!std::regex_match(d.text, whole)) notWhole.push_back(d.text);
    }
    // Up to the column before the last when cut, never into it.
    if (c.cut) {
      EXPECT_EQ(widest, c.columns - 2) << typed;
    } else {
      EXPECT_LT(widest, c.columns - 2) << typed;
      EXPECT_EQ(notWhole, std::vector<std::string>{});
    }
    EXPECT_EQ(offColumnZero, std::vector<std::string>{});
    // Standard output in its file whole, none of the drawing in it.
    if (c.stdoutToFile) {
      EXPECT_EQ(ReadFile(dir / "out.txt"),
                kBanner + FileLines(dir / "blink.hex") + kSelected +
                    "Erasing program memory ********* OK\nWriting new program ********* OK\n"
                    "Reading program memory ********* OK\nVerifying program code ********* OK\n"
                    "Programming succeeded\nRun new program!\n");
    }
  }
  board.Stop();
}

// -v: every adapter call on standard error with its bytes and status, the
// greeting and its answer, each header and its reply; standard output, the
// status and the run log's detail as without it.
TEST(Operations, VerboseTracesEachAdapterCall) {
  ServedBoard board({"--board", "id=255"});
  ASSERT_TRUE(board.ok());
  const std::string log = board.File("runs.jsonl");
  const ProcessResult plain = board.Run({"--log", log, "p", kBlink});
  const ProcessResult traced = board.Run({"-v", "--log", log, "p", kBlink});
  EXPECT_EQ(traced.out, plain.out);
  EXPECT_EQ(traced.status, 1);
  EXPECT_EQ(plain.err, "");
  for (const std::string &line :
       std::vector<std::string>{" s FT_ListDevices: FT_OK, 1 adapters\n", " s FT_Open 0: FT_OK, " + board.Port() + "\n",
        " s FT_ResetPort: FT_OK\n", " s FT_Write 1 byte ff: FT_OK, 1 taken\n",
        " s FT_Write 1 byte 1e: FT_OK, 1 taken\n", " s FT_Read 1: FT_OK, got 1 byte 1e\n",
        " s FT_Write 1 byte 15: FT_OK, 1 taken\n", " s FT_Write 2 bytes 40 00: FT_OK, 2 taken\n",
        " s FT_Read 1: FT_OK, got 1 byte 61\n",
        " s FT_Write 256 bytes 00 70 04 00 00 00 00 00 ...: FT_OK, 256 taken\n", " s FT_Write 1 byte 18: FT_OK, 1 taken\n",
        " s FT_Close: FT_OK\n"}) {
    EXPECT_NE(traced.err.find(line), std::string::npos) << line << traced.err.substr(0, 2000);
  }
  for (const std::string &line : SplitLines(traced.err)) {
    EXPECT_EQ(line.rfind("hexflash: ", 0), 0u) << line;
  }
  // Both log lines hold the same (empty) detail.
  const std::vector<std::string> lines = SplitLines(ReadFile(log));
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string &line : lines) EXPECT_NE(line.find("\"detail\":[]"), std::string::npos) << line;
  board.Stop();
}

}  // namespace
