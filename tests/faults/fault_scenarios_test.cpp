// Every fault the simulated board can inject, through the real hexflash-sim
// hosting the real hexflash: the run ends with its stage's exact error line,
// status 0, no run command on the board, and never waits past one read
// time-out. Faults already covered by tests/e2e in the same stage are left
// to it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "image/hex_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

constexpr int kReadTimeOutMs = 5000;  // the tool's own, never changed for tests
constexpr int kMarginMs = 3000;       // process start, the reset pause, a loaded machine
constexpr int kKillAfterMs = 20000;   // a hang fails the case instead of stalling it

// The file: 150 words, word k at byte address 4k, so 300 slots. Its stages
// have short last rows: commands 1-5 erase (blocks at 0, 64, .. 256), 6-8
// write (rows of 128 at 0 and 128, 48 slots at 256), 9-11 read (rows of 128
// at 0 and 128, 44 slots at 256), 12 runs. Slot 2k+1 holds k, slot 2k
// 0xC000 + k.
std::string ThreeHundredSlots() {
  std::string text;
  uint32_t upper = 0;
  for (unsigned k = 0; k < 150; ++k) {
    const uint8_t b[4] = {static_cast<uint8_t>(k), 0xC0, static_cast<uint8_t>(k), 0};
    AppendDataRecord(&text, &upper, 4 * k, b, 4);
  }
  AppendEndRecord(&text);
  return text;
}

const std::string kSelected = "Open target device:ID 255 OK\nOK\n";
const std::string kErased = "Erasing program memory ***** OK\n";
const std::string kWritten = "Writing new program *** OK\n";
const std::string kReadBack = "Reading program memory *** OK\n";

// The simulator's line for a board that never got the run command.
std::string Board(const char *which, const char *counts, const char *rest) {
  return std::string("hexflash-sim: board ") + which + ": " + counts +
         ", run command: no, stray bytes: " + rest + "\n";
}

// One of the tool's own lines on standard error, its port shown as PORT.
std::string Tool(const char *text) { return std::string("hexflash: ") + text + "\n"; }
// After every greeting time-out: what a board cut off mid-row needs.
const char *const kMidRow = kSilentBoardHint.c_str();

struct Fault {
  const char *name;
  std::vector<std::string> sim;   // hexflash-sim options before "--"
  std::vector<std::string> tool;  // mode letter, then IDs after the file
  std::string output;             // standard output after the two file lines
  bool waitsForTimeOut;
  std::string summary;            // standard error, the tool's lines, then the simulator's
};

std::ostream &operator<<(std::ostream &os, const Fault &f) { return os << f.name; }

const Fault kFaults[] = {
    {"QuietDuringErase", {"--board", "quiet=3"}, {"p"},
     kSelected + "Erasing program memory **Error:Time-out in getb\n\n", true,
     Tool("PORT: no reply to the erase of block 0x0080 within 5 s (the board stopped answering)") +
     Board("1 (id 255)", "2 blocks erased, 0 rows written, 0 rows read", "0")},
    {"HangUpDuringErase", {"--board", "hangup=1"}, {"p"},
     kSelected + "Erasing program memory Error:getb ftStatus 4\n", false,
     Tool("PORT: the adapter was disconnected during the erase of block 0x0000") +
     Board("1 (id 255)", "0 blocks erased, 0 rows written, 0 rows read", "0, line dropped")},
    {"QuietInShortLastWriteRow", {"--board", "quiet=8"}, {"p"},
     kSelected + kErased + "Writing new program **Error: Time-out in getb\n\n", true,
     Tool("PORT: no reply to the write of row 0x0100 within 5 s (the board stopped answering)") +
     Board("1 (id 255)", "5 blocks erased, 2 rows written, 0 rows read", "0")},
    // The refusal comes where the row's data should: one byte, then nothing.
    {"NakInShortLastReadRow", {"--board", "nak=11"}, {"p"},
     kSelected + kErased + kWritten + "Reading program memory **Error: Time-out in Read\n\n", true,
     Tool("PORT: no reply to the read of row 0x0100 within 5 s (the board stopped answering "
          "after 1 byte)") +
     Board("1 (id 255)", "5 blocks erased, 3 rows written, 2 rows read", "0, commands refused: 1")},
    {"HangUpDuringRead", {"--board", "hangup=10"}, {"p"},
     kSelected + kErased + kWritten + "Reading program memory *Error: Read ftStatus 4\n", false,
     Tool("PORT: the adapter was disconnected during the read of row 0x0080") +
     Board("1 (id 255)", "5 blocks erased, 3 rows written, 1 rows read", "0, line dropped")},
    // Only the high byte of the last slot differs; step 31 gives nine marks first.
    {"CorruptHighByteOfLastSlot", {"--board", "corrupt=299:0x0195"}, {"p"},
     kSelected + kErased + kWritten + kReadBack +
         "Verifying program code *********\nError:code miss match in address 012b\n",
     false,
     Tool("slot 0x012B: wrote 0x0095, read back 0x0195; 1 of 300 slots differ") +
         Board("1 (id 255)", "5 blocks erased, 3 rows written, 3 rows read", "0")},
    // The other mode byte is not an echo: this board is not the one.
    {"GreetingAnsweredWithOtherModeByte", {"--board", "reply=0x1F"}, {"p"},
     "Open target device:ID 255 Error:Failed: There is no ID 255 device\n\n", false,
     Tool("PORT: answered 0x1F to ID 255 (another board, or not a loader)") +
         Board("1 (id 255)", "0 blocks erased, 0 rows written, 0 rows read", "0")},
    // Two boards of other IDs: one line for each adapter tried.
    {"NoBoardAmongTwo", {"--board", "id=3", "--board", "id=7"}, {"p"},
     "Open target device:ID 255 Error:Failed: There is no ID 255 device\n\n", false,
     Tool("PORT: answered 0x00 to ID 255 (another board, or not a loader)") +
         Tool("PORT: answered 0x00 to ID 255 (another board, or not a loader)") +
         Board("1 (id 3)", "0 blocks erased, 0 rows written, 0 rows read", "0") +
         Board("2 (id 7)", "0 blocks erased, 0 rows written, 0 rows read", "0")},
    // A board of another ID claims the greeting, then ignores the commands as
    // the stray bytes they are to it.
    {"GreetingClaimedByOtherBoard", {"--board", "id=3,reply=0x1E"}, {"p"},
     kSelected + "Erasing program memory Error:Time-out in getb\n\n", true,
     Tool("PORT: no reply to the erase of block 0x0000 within 5 s (the board stopped answering)") +
     Board("1 (id 3)", "0 blocks erased, 0 rows written, 0 rows read", "2")},
    // Silence ends the search: the board behind it is never greeted.
    {"SilentFirstOfTwo", {"--board", "silent", "--board", "id=255"}, {"p"},
     "Open target device:ID 255 Error:Time-out in getb\n\n", true,
     Tool("PORT: no answer to the greeting for ID 255 within 5 s (is the board powered and in "
          "its loader? is the baud rate right: --baud/HEXFLASH_BAUD?); 1 adapter after it was not tried "
          "(a silent adapter ends the search; name one with --port/HEXFLASH_PORT)") +
         Tool(kMidRow) +
     Board("1 (id 255)", "0 blocks erased, 0 rows written, 0 rows read", "0") +
         Board("2 (id 255)", "0 blocks erased, 0 rows written, 0 rows read", "0")},
    {"ChildAbsent", {"--board", "child=7"}, {"w", "255", "9"},
     "Open target device:ID 255 OK\nOpen child device:ID 9 Error:not existing.\n", false,
     Tool("PORT: board ID 255 answered 0x00 to child ID 9: it has no such child (is the child "
          "ID right?)") +
     Board("1 (id 255)", "0 blocks erased, 0 rows written, 0 rows read", "0")},
};

class FaultEndsCleanly : public testing::TestWithParam<Fault> {};

TEST_P(FaultEndsCleanly, ExactLineStatusZeroNoRunWithinTimeOut) {
  const Fault &f = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string file = dir / "rows.hex";
  std::ofstream(file) << ThreeHundredSlots();

  std::vector<std::string> argv = {HEXFLASH_BINARY_DIR "/hexflash-sim"};
  argv.insert(argv.end(), f.sim.begin(), f.sim.end());
  argv.insert(argv.end(), {"--", HEXFLASH_BINARY_DIR "/hexflash", f.tool[0], file});
  argv.insert(argv.end(), f.tool.begin() + 1, f.tool.end());

  auto start = std::chrono::steady_clock::now();
  ChildProcess run(argv, CleanEnvironment({"HEXFLASH_LINK=serial"}));
  ProcessResult r = run.Finish(kKillAfterMs);
  auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();

  ASSERT_FALSE(r.killed) << "still running after " << kKillAfterMs << " ms; output so far:\n"
                         << r.out;
  EXPECT_EQ(r.out, kBanner + "Open target file " + file + " OK! \nRead hex file " + file +
                       " OK\n" + f.output);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(WithoutPorts(r.err), f.summary);
  EXPECT_LT(elapsedMs, (f.waitsForTimeOut ? kReadTimeOutMs : 0) + kMarginMs);
}

INSTANTIATE_TEST_SUITE_P(AgainstSimulatedBoard, FaultEndsCleanly, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault> &i) { return i.param.name; });

}  // namespace

namespace {

// Standard output and standard error in one pipe, as `2>&1` or a gang's
// slot file has them: a diagnostic after a label or marks starts on a line
// of its own, and the one after it follows on the next line, no empty one
// between; standard output's bytes are the same as ever.
TEST(SharedOutput, DiagnosticsAfterMarksStartOnTheirOwnLines) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir / "rows.hex";
  std::ofstream(file) << ThreeHundredSlots();
  const struct {
    const char *board;
    std::string output;
  } cases[] = {
      {"quiet=3", kSelected + "Erasing program memory **\n" +
                      Tool("PORT: no reply to the erase of block 0x0080 within 5 s (the board "
                           "stopped answering)")},
      {"silent", "Open target device:ID 255 \n" +
                     Tool("PORT: no answer to the greeting for ID 255 within 5 s (is the board "
                          "powered and in its loader? is the baud rate right: --baud/HEXFLASH_BAUD?)") +
                     Tool(kMidRow)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.board);
    ChildProcess run({HEXFLASH_BINARY_DIR "/hexflash-sim", "--board", c.board, "--", "/bin/sh",
                      "-c", "exec \"$0\" p \"$1\" 2>&1", HEXFLASH_BINARY_DIR "/hexflash", file},
                     CleanEnvironment({"HEXFLASH_LINK=serial"}));
    const ProcessResult r = run.Finish(kKillAfterMs);
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(WithoutPorts(r.out), kBanner + "Open target file " + file + " OK! \nRead hex file " +
                                       file + " OK\n" + c.output + "Error:Time-out in getb\n\n");
  }
}

}  // namespace
