// The real hexflash against the real hexflash-sim, each its own process,
// talking over pseudo-terminals: exact output, exit status, what the board
// saw and what it holds afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/program_image.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/hex_slots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

constexpr int kLimitMs = 20000;  // far above the slowest case (one 5 s time-out)

enum class Memory { Unchecked, FileImage, Erased };

struct Scenario {
  const char *name;
  std::vector<std::string> sim;   // hexflash-sim options before "--"
  const char *file;               // "blink", "large" (examples/) or "empty" (end record only)
  std::vector<std::string> tool;  // after the mode letter and the file
  char mode;
  std::string output;             // standard output after the two file lines
  int status;
  std::string summary;            // the simulator's standard error, ports left out
  const char *dump;               // the selected board's dump file
  Memory memory;
  std::vector<std::string> env = {};  // for the tool, beside HEXFLASH_LINK=serial
  int atLeastMs = 0;                  // the whole run can take no less
  bool marksAsMade = false;  // the first write and read marks are read before their stage ends
};

std::ostream &operator<<(std::ostream &os, const Scenario &s) { return os << s.name; }

std::string Summary(const char *id, const char *counts) {
  return std::string("hexflash-sim: board ") + id + ": " + counts + "\n";
}

// blink.hex holds 1152 slots: 18 erase blocks, 9 write rows and 9 read rows,
// nine marks in each stage; large.hex holds 40960 slots, also nine marks each.
const std::string kBlinkStages =
    "Erasing program memory ********* OK\n"
    "Writing new program ********* OK\n"
    "Reading program memory ********* OK\n"
    "Verifying program code ********* OK\n"
    "Programming succeeded\nRun new program!\n";
const char kBlinkCounts[] =
    "18 blocks erased, 9 rows written, 9 rows read, run command: yes, stray bytes: 0";

// Under --baud every byte of the blink run crosses the paced line one after
// another, each command waiting for its answer. To the board: greeting 2, 18
// erase commands of 3, 9 write rows of 5 + 256, 9 read headers of 5; back:
// greeting 1, 18 + 2 x 9 acknowledgements, 9 read rows of 256 + 1. Ten bits
// a byte. Before the first of them the tool pauses 300 ms after the port reset.
constexpr int kBlinkWireBytes = (2 + 18 * 3 + 9 * (5 + 256) + 9 * 5) + (1 + 18 + 2 * 9 + 9 * 257);
constexpr int kResetPauseMs = 300;
constexpr int WireMs(int bytes, int baud) { return bytes * 10 * 1000 / baud; }

const Scenario kScenarios[] = {
    {"ModeP", {"--board", "id=255"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\n" + kBlinkStages, 1,
     Summary("1 (id 255)", kBlinkCounts), "mem.hex", Memory::FileImage},
    {"ModeWWithChild", {"--board", "id=3,child=7"}, "blink", {"3", "7"}, 'w',
     "Open target device:ID 3 OK\nOpen child device:ID 7 OK\n" + kBlinkStages, 1,
     Summary("1 (id 3)", kBlinkCounts), "mem.hex", Memory::FileImage},
    {"LargeAcrossTheUpperAddress", {}, "large", {}, 'p',
     "Open target device:ID 255 OK\nOK\n" + kBlinkStages, 1,
     Summary("1 (id 255)",
             "640 blocks erased, 320 rows written, 320 rows read, run command: yes, stray bytes: 0"),
     "mem.hex", Memory::FileImage},
    // A stock adapter's timer in front of the board: answers held for the
    // timer or a full 62-byte packet (the read rows), nothing lost or reordered.
    {"StockAdapterTimerAt115200", {"--baud", "115200", "--board", "id=255,latency=16"}, "blink",
     {}, 'p', "Open target device:ID 255 OK\nOK\n" + kBlinkStages, 1,
     Summary("1 (id 255)", kBlinkCounts), "mem.hex", Memory::FileImage},
    {"AdapterTimerUnpaced", {"--board", "id=255,latency=3"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\n" + kBlinkStages, 1,
     Summary("1 (id 255)", kBlinkCounts), "mem.hex", Memory::FileImage},
    {"PacedAt57600Baud", {"--baud", "57600"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\n" + kBlinkStages, 1,
     Summary("1 (id 255)", kBlinkCounts), "mem.hex", Memory::FileImage, {},
     kResetPauseMs + WireMs(kBlinkWireBytes, 57600), true},
    // A rate the serial backend does not know fails every open.
    {"NothingToWrite", {}, "empty", {}, 'p',
     "Open target device:ID 255 OK\nOK\n"
     "Erasing program memory  OK\nWriting new program  OK\nReading program memory  OK\n"
     "Verifying program code  OK\nProgramming succeeded\nRun new program!\n",
     1,
     "hexflash: DIR/empty.hex holds no program data below byte address 0x20000; nothing was "
     "erased or written\n" +
         Summary("1 (id 255)",
                 "0 blocks erased, 0 rows written, 0 rows read, run command: yes, stray bytes: 0"),
     "mem.hex", Memory::Erased},
    {"MismatchAtSlot5", {"--board", "corrupt=5:0x1234"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\n"
     "Erasing program memory ********* OK\nWriting new program ********* OK\n"
     "Reading program memory ********* OK\n"
     "Verifying program code \nError:code miss match in address 0005\n",
     0,
     "hexflash: slot 0x0005: wrote 0x0000, read back 0x1234; 1 of 1152 slots differ\n" +
     Summary("1 (id 255)",
             "18 blocks erased, 9 rows written, 9 rows read, run command: no, stray bytes: 0"),
     "mem.hex", Memory::FileImage},
    {"NakDuringErase", {"--board", "nak=1"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\nErasing program memory Error:\n", 0,
     "hexflash: the board refused the erase of block 0x0000 (answered 0x62)\n" +
         Summary("1 (id 255)", "0 blocks erased, 0 rows written, 0 rows read, run command: no, "
                               "stray bytes: 0, commands refused: 1"),
     "mem.hex", Memory::Erased},
    // Commands 1-18 erase; 21 is the third write row.
    {"NakDuringWrite", {"--board", "nak=21"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\nErasing program memory ********* OK\n"
     "Writing new program **Error: \n",
     0,
     "hexflash: the board refused the write header at 0x0100 (answered 0x62)\n" +
         Summary("1 (id 255)", "18 blocks erased, 2 rows written, 0 rows read, run command: no, "
                               "stray bytes: 0, commands refused: 1"),
     "mem.hex", Memory::Unchecked},
    // 30 is the third read row: the tool waits its full 5 s read time-out.
    {"QuietDuringRead", {"--board", "quiet=30"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\nErasing program memory ********* OK\n"
     "Writing new program ********* OK\nReading program memory **Error: Time-out in Read\n\n",
     0,
     "hexflash: PORT: no reply to the read of row 0x0100 within 5 s (the board stopped "
     "answering)\n" +
     Summary("1 (id 255)",
             "18 blocks erased, 9 rows written, 2 rows read, run command: no, stray bytes: 0"),
     "mem.hex", Memory::FileImage},
    // 20 is the second write row.
    {"HangUpDuringWrite", {"--board", "hangup=20"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\nErasing program memory ********* OK\n"
     "Writing new program *Error: getb ftStatus 4\n",
     0,
     "hexflash: PORT: the adapter was disconnected during the write of row 0x0080\n" +
     Summary("1 (id 255)", "18 blocks erased, 1 rows written, 0 rows read, run command: no, "
                           "stray bytes: 0, line dropped"),
     "mem.hex", Memory::Unchecked},
    {"SecondBoardAnswers", {"--board", "id=3", "--board", "id=255"}, "blink", {}, 'p',
     "Open target device:ID 255 OK\nOK\n" + kBlinkStages, 1,
     Summary("1 (id 3)",
             "0 blocks erased, 0 rows written, 0 rows read, run command: no, stray bytes: 0") +
         Summary("2 (id 255)", kBlinkCounts),
     "mem-2.hex", Memory::FileImage},
};

class WholeRun : public testing::TestWithParam<Scenario> {};

TEST_P(WholeRun, OutputStatusAndBoard) {
  const Scenario &s = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string file;
  if (std::string(s.file) == "empty") {
    file = dir.path() + "/empty.hex";
    std::ofstream(file) << ":00000001FF\n";
  } else {
    file = std::string(HEXFLASH_SOURCE_DIR) + "/examples/" + s.file + ".hex";
  }

  std::vector<std::string> argv = {HEXFLASH_BINARY_DIR "/hexflash-sim", "--dump",
                                   dir.path() + "/mem.hex"};
  argv.insert(argv.end(), s.sim.begin(), s.sim.end());
  argv.insert(argv.end(), {"--", HEXFLASH_BINARY_DIR "/hexflash", std::string(1, s.mode), file});
  argv.insert(argv.end(), s.tool.begin(), s.tool.end());
  std::vector<std::string> env = {"HEXFLASH_LINK=serial"};
  env.insert(env.end(), s.env.begin(), s.env.end());
  auto start = std::chrono::steady_clock::now();
  ChildProcess run(argv, CleanEnvironment(env));
  if (s.marksAsMade) {
    // Each mark must reach the output as it is made, not with the stage's end.
    for (const char *stage : {"Writing new program ", "Reading program memory "}) {
      std::string soFar;
      ASSERT_TRUE(run.WaitForOutput(std::string(stage) + "*", &soFar, kLimitMs)) << soFar;
      EXPECT_EQ(soFar.find(std::string(stage) + "*********"), std::string::npos)
          << "the first mark came only with the stage's end:\n" << soFar;
    }
  }
  ProcessResult r = run.Finish(kLimitMs);
  auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start).count();

  ASSERT_FALSE(r.killed) << "no end within the limit; output so far:\n" << r.out;
  EXPECT_EQ(r.out, kBanner + "Open target file " + file + " OK! \nRead hex file " + file +
                       " OK\n" + s.output);
  EXPECT_EQ(r.status, s.status);
  // The temp folder differs run to run: shown as DIR.
  std::string err = WithoutPorts(r.err);
  for (size_t at; (at = err.find(dir.path())) != std::string::npos;) {
    err.replace(at, dir.path().size(), "DIR");
  }
  EXPECT_EQ(err, s.summary);
  EXPECT_GE(tookMs, s.atLeastMs) << "faster than the paced line allows";

  std::vector<uint16_t> held = SlotsOf(ReadFile(dir.path() + "/" + s.dump));
  if (s.memory == Memory::FileImage) {
    std::vector<uint16_t> expected = SlotsOf(ReadFile(file));
    expected[0] = 0x7000;  // the reset word the tool always writes
    expected[1] = 0x0004;
    for (size_t a = 0; a < expected.size(); ++a) {
      ASSERT_EQ(held[a], expected[a]) << "slot " << a;
    }
  } else if (s.memory == Memory::Erased) {
    EXPECT_EQ(held, SlotsOf(""));
  }
}

INSTANTIATE_TEST_SUITE_P(AgainstSimulatedBoard, WholeRun, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario> &i) { return i.param.name; });

}  // namespace
