// Boards wired to the adapter's control lines, on the d2xx backend with the
// stand-in's boards: a sequence that cannot be read opens nothing; a board
// cut off in the middle of a row is programmed by the very next run that
// resets it; the gang's slots take the sequence from the gang's environment;
// a stop ends a sequence's wait at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/program_target.h"
#include "image/hex_reader.h"
#include "image/program_image.h"
#include "link/adapters/backend.h"
#include "link/ft_device.h"
#include "link/link_settings.h"
#include "link/target_select.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

constexpr int kLimitMs = 20000;
const std::string kSmall = HEXFLASH_SOURCE_DIR "/tests/d2xx/small.hex";

std::vector<std::string> StandIn(const std::string &boards) {
  return {"HEXFLASH_LINK=d2xx", std::string("HEXFLASH_D2XX_LIBRARY=") + HEXFLASH_STUB_LIBRARY,
          "HEXFLASH_STUB_BOARDS=" + boards};
}

// Refused before anything is opened: the stand-in, which prints a line at
// every close, prints nothing, and standard error holds the one line that
// names the step.
TEST(BadSequence, RefusedBeforeAnyAdapterOpens) {
  struct Case {
    const char *setting;
    std::vector<std::string> args;
    const char *out;  // after the banner
    const char *err;
  };
  const Case cases[] = {
      {"HEXFLASH_RESET=dtr,10,dtx", {"p", kSmall}, "Error:bad HEXFLASH_RESET\n",
       "hexflash: HEXFLASH_RESET=dtr,10,dtx: step 3 'dtx' is not a step (steps: dtr, -dtr, rts, -rts, "
       "brk, -brk, a pair such as dtr+rts or dtr+-rts, or a wait in milliseconds from 0 to 10000)\n"},
      {"HEXFLASH_RESET=-1", {"--verify", kSmall}, "Error:bad HEXFLASH_RESET\n",
       "hexflash: HEXFLASH_RESET=-1: step 1 '-1' is a negative wait (a wait is 0 to 10000 "
       "milliseconds)\n"},
      {"HEXFLASH_RESET_AFTER=dtr,10001", {"--read", "out.hex"}, "Error:bad HEXFLASH_RESET_AFTER\n",
       "hexflash: HEXFLASH_RESET_AFTER=dtr,10001: step 2 '10001' is too long a wait (at most 10000 "
       "milliseconds)\n"},
      {"HEXFLASH_RESET_AFTER=,dtr", {"--start"}, "Error:bad HEXFLASH_RESET_AFTER\n",
       "hexflash: HEXFLASH_RESET_AFTER=,dtr: step 1 is empty (two commas in a row, or a comma "
       "first)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> env = StandIn("id=255");
    env.push_back(c.setting);
    std::vector<std::string> argv = {HEXFLASH_TOOL};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildSetup inDir;
    inDir.cwd = dir.path();
    ProcessResult r = ChildProcess(argv, CleanEnvironment(env), inDir).Finish(kLimitMs);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.hex"));
  }
}

// In this process, on the stand-in: its boards outlive a session, as a real
// board outlives the run that was killed. A session that stops after a write
// header and a few bytes of the row leaves the board waiting for the rest.
class CutOffMidRow : public testing::Test {
 protected:
  void SetUp() override {
    link.backend = "d2xx";
    link.d2xxLibrary = HEXFLASH_STUB_LIBRARY;
    setenv("HEXFLASH_STUB_BOARDS", "serial=SA,reset=dtr;serial=SB,reset=dtr", 1);
    unsetenv("HEXFLASH_STUB_DUMP");
    UseLinkSettings(link);
    FillErased(&image);
    std::FILE *file = std::fopen(kSmall.c_str(), "r");
    ASSERT_NE(file, nullptr);
    const HexReadResult read = ReadHexFile(&image, file);
    std::fclose(file);
    ASSERT_TRUE(read.Accepted());
    slots = read.count;
  }
  void TearDown() override {
    if (ftDevice.ftHandle != nullptr) ftDevice.Close();
    UseLinkSettings(LinkSettings());
    SetActiveBackend(nullptr);
    unsetenv("HEXFLASH_STUB_BOARDS");
  }

  // The run that is killed: selected, the header of a 64-slot row at 0
  // acknowledged, 10 of its 128 bytes sent, then the port closes.
  void KilledAfterAWriteHeader(const char *serial) {
    link.serial = serial;
    UseLinkSettings(link);
    PrintedBy([] { ASSERT_TRUE(ftDevice.Open(DEFAULT_ID, MODE_PROGRAM, DEFAULT_ID)); });
    uint8_t ack = 0;
    ASSERT_TRUE(ftDevice.putb(0x16) && ftDevice.putw(0) && ftDevice.putw(64) && ftDevice.getb(&ack));
    ASSERT_EQ(ack, 'a');
    const uint8_t part[10] = {};
    ASSERT_TRUE(ftDevice.Write(part, sizeof part));
    ftDevice.Close();
  }

  int NextRun(const char *serial) {
    link.serial = serial;
    UseLinkSettings(link);
    int status = -1;
    testing::internal::CaptureStderr();
    PrintedBy([&] { status = ProgramTarget(MODE_PROGRAM, DEFAULT_ID, DEFAULT_ID, slots, image, &readBack); });
    // What the end of the process would close.
    if (ftDevice.ftHandle != nullptr) ftDevice.Close();
    err = testing::internal::GetCapturedStderr();
    return status;
  }

  LinkSettings link;
  ProgramImage image;
  ProgramImage readBack;
  SlotCount slots = 0;
  std::string err;
};

TEST_F(CutOffMidRow, TheNextRunWithAResetProgramsTheBoard) {
  KilledAfterAWriteHeader("SA");
  KilledAfterAWriteHeader("SB");
  // Without a sequence the greeting is row data: silent.
  EXPECT_EQ(NextRun("SA"), 0);
  EXPECT_NE(err.find(kSilentBoardHint), std::string::npos) << err;
  // With one, the release of the reset clears the row: written, read back
  // and verified.
  link.reset = "dtr,10,-dtr";
  EXPECT_EQ(NextRun("SB"), 1) << err;
  EXPECT_NE(err.find("ftd2xx stand-in: board 2 modelled"), std::string::npos) << err;
  // And the first board, stuck through a failed run, comes back as well.
  EXPECT_EQ(NextRun("SA"), 1) << err;
}

// A stop during a sequence's wait ends the wait at once, not 9 s later; the
// line steps after it still run, so the board is not left held in reset.
// Before the greeting the run then ends as interrupted; after the operation
// its outcome stands.
TEST(StopDuringSequence, EndsTheWaitAtOnce) {
  struct Case {
    const char *setting;
    std::vector<std::string> args;
    const char *awaited;  // the output after which the wait is under way
    int status;
    const char *tail;     // the end of standard output
    const char *error;    // the record's error, nullptr: none
  };
  const Case cases[] = {
      {"HEXFLASH_RESET=dtr,9000,-dtr", {"p", kSmall}, "Open target device:ID 255 ", 0,
       "Open target device:ID 255 Error:interrupted\n", "interrupted"},
      {"HEXFLASH_RESET_AFTER=dtr,9000,-dtr", {"--start"}, "Run new program!\n", 1,
       "Run new program!\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string log = dir / "runs.log";
    std::vector<std::string> env = StandIn("reset=dtr");
    env.push_back(c.setting);
    env.push_back("HEXFLASH_LOG=" + log);
    std::vector<std::string> argv = {HEXFLASH_TOOL, "-v"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess run(argv, CleanEnvironment(env));
    std::string soFar;
    ASSERT_TRUE(run.WaitForOutput(c.awaited, &soFar, kLimitMs)) << soFar;
    // Past the 300 ms pause after the port reset: inside the 9 s wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto signalled = std::chrono::steady_clock::now();
    run.Signal(SIGINT);
    const ProcessResult r = run.Finish(kLimitMs);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - signalled);
    // Generous: the whole wait would end it more than 8 s after the signal.
    EXPECT_LT(took.count(), 4000);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string tail = c.tail;
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_NE(r.err.find("lines -dtr: FT_OK"), std::string::npos) << r.err;
    const std::vector<std::string> lines = SplitLines(ReadFile(log));
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json record = nlohmann::json::parse(lines[0]);
    if (c.error == nullptr) {
      EXPECT_TRUE(record["error"].is_null()) << record.dump();
    } else {
      EXPECT_EQ(record["error"], c.error) << record.dump();
      EXPECT_EQ(record["failed_stage"], "select") << record.dump();
    }
  }
}

// hexflash-gang's slots inherit the sequences; a bad one (or a bad rate) is
// refused once, before any slot starts.
TEST(GangSlots, TakeTheSequence) {
  const std::string boards = "app,reset=dtr,serial=SA;app,reset=dtr,serial=SB";
  struct Case {
    const char *reset;
    int status;
    const char *total;
  };
  const Case cases[] = {
      {nullptr, 1, "total 2 slots: 0 PASS, 2 FAIL"},
      {"HEXFLASH_RESET=dtr,10,-dtr", 0, "total 2 slots: 2 PASS, 0 FAIL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reset == nullptr ? "unset" : c.reset);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> env = StandIn(boards);
    env.push_back(c.reset != nullptr ? std::string(c.reset) : "HEXFLASH_RESET");
    ProcessResult r = ChildProcess({HEXFLASH_BINARY_DIR "/hexflash-gang", "--port", "SA", "--port",
                                    "SB", "--out", dir / "out", "p", kSmall},
                                   CleanEnvironment(env))
                          .Finish(kLimitMs);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.total), std::string::npos) << r.out;
  }
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> env = StandIn(boards);
  env.push_back("HEXFLASH_RESET=dtr+brk");
  ProcessResult r = ChildProcess({HEXFLASH_BINARY_DIR "/hexflash-gang", "--port", "SA", "--out",
                                  dir / "out", "p", kSmall},
                                 CleanEnvironment(env))
                        .Finish(kLimitMs);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "hexflash-gang: HEXFLASH_RESET=dtr+brk: step 1 'dtr+brk' is not a pair (a pair is DTR and "
            "RTS, each as dtr or -dtr, rts or -rts, joined by '+': dtr+rts, dtr+-rts; brk goes "
            "alone)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));

  // A rate no slot could set, the same: refused once, no slot started.
  env = StandIn(boards);
  env.push_back("HEXFLASH_BAUD=12000001");
  r = ChildProcess({HEXFLASH_BINARY_DIR "/hexflash-gang", "--port", "SA", "--out", dir / "out",
                    "p", kSmall},
                   CleanEnvironment(env))
          .Finish(kLimitMs);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "hexflash-gang: HEXFLASH_BAUD=12000001 is not a supported rate\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
