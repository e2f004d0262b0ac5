// HEXFLASH_NUMBER under the real hexflash and hexflash-sim: the word lands in
// the board at its address (inside the file's data and past its end), the
// read-back compares it, a verification knows it, and a bad setting is
// refused before the file is read or any adapter opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/hex_slots.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

const std::string kBlink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";

// 0x100 lies inside blink's data, 0x1000 past its end (0x900).
TEST(BoardNumber, LandsAtItsAddressAndIsVerified) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<uint16_t> file = SlotsOf(ReadFile(kBlink));
  for (const auto &c : {std::make_pair(0x100u, 0xABCDEFu), std::make_pair(0x1000u, 0x000042u)}) {
    char setting[40];
    std::snprintf(setting, sizeof setting, "HEXFLASH_NUMBER=0x%X:0x%X", c.first, c.second);
    const ProcessResult r = RunUnderSim({"--dump", dir / "mem.hex"}, {"p", kBlink},
                                     {setting, "HEXFLASH_LOG=" + (dir / "log")});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err.find("hexflash:"), std::string::npos) << r.err;
    const std::vector<uint16_t> board = SlotsOf(ReadFile(dir / "mem.hex"));
    const uint32_t slot = c.first / 2;
    EXPECT_EQ(board[slot], c.second & 0xFFFF) << setting;
    EXPECT_EQ(board[slot + 1], c.second >> 16) << setting;
    // Everything else as the file has it.
    for (uint32_t a = 2; a < 0x1000; ++a) {
      if (a == slot || a == slot + 1) continue;
      ASSERT_EQ(board[a], file[a]) << setting << " slot " << a;
    }
    const std::string log = SplitLines(ReadFile(dir / "log")).back();
    EXPECT_NE(log.find("\"number\":" + std::to_string(c.second) + ",\"number_address\":" +
                       std::to_string(c.first)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"slots\":" + std::to_string(std::max(0x480u, slot + 2)) + ","),
              std::string::npos)
        << log;
  }

  // The flag is the variable, over the environment's value.
  const ProcessResult flag = RunUnderSim({"--dump", dir / "mem.hex"},
                                      {"--number", "0x1000:0x42", "p", kBlink},
                                      {"HEXFLASH_NUMBER=0x1000:0x43"});
  ASSERT_EQ(flag.status, 1) << flag.out << flag.err;
  EXPECT_EQ(SlotsOf(ReadFile(dir / "mem.hex"))[0x800], 0x42);

  // The board holds 0x42 at 0x1000: a verification with that number passes,
  // with another one it names the slot.
  const std::vector<std::string> sim = {"--board", "load=" + (dir / "mem.hex")};
  ProcessResult same = RunUnderSim(sim, {"--verify", kBlink}, {"HEXFLASH_NUMBER=0x1000:0x42"});
  EXPECT_EQ(same.status, 1) << same.out << same.err;
  ProcessResult other = RunUnderSim(sim, {"--verify", kBlink}, {"HEXFLASH_NUMBER=0x1000:0x43"});
  EXPECT_EQ(other.status, 0) << other.out;
  EXPECT_NE(other.out.find("code miss match in address 0800"), std::string::npos) << other.out;
}

// An empty value is no number: the run is the one without the variable,
// output and board alike, and the record holds no number.
TEST(BoardNumber, AnEmptyValueIsNone) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const ProcessResult plain =
      RunUnderSim({"--dump", dir / "plain.hex"}, {"p", kBlink}, {"HEXFLASH_LOG=" + (dir / "plain.log")});
  ASSERT_EQ(plain.status, 1) << plain.out << plain.err;
  const ProcessResult empty = RunUnderSim({"--dump", dir / "empty.hex"}, {"p", kBlink},
                                          {"HEXFLASH_NUMBER=", "HEXFLASH_LOG=" + (dir / "empty.log")});
  EXPECT_EQ(empty.status, 1) << empty.out << empty.err;
  EXPECT_EQ(empty.out, plain.out);
  EXPECT_EQ(empty.err.find("hexflash: "), std::string::npos) << empty.err;
  EXPECT_EQ(ReadFile(dir / "empty.hex"), ReadFile(dir / "plain.hex"));
  const std::string log = ReadFile(dir / "empty.log");
  EXPECT_NE(log.find("\"number\":null,\"number_address\":null"), std::string::npos) << log;
  EXPECT_NE(log.find("\"status\":1"), std::string::npos) << log;
}

// The board stays erased and the run ends before "Open target file".
TEST(BoardNumber, BadSettingRefusedBeforeAnyAdapter) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const struct {
    const char *setting;
    const char *reason;
  } cases[] = {
      {"0x1FFFE:1", "outside 0x4 to 0x1FFFC"},
      {"0x100:0x1000000", "does not fit in a 24-bit program word"},
      {"0x101:1", "is odd"},
      // Bits 0-15 into an odd slot, which the board keeps 8 bits of.
      {"0x6:0x123456", "is not a program word's byte address (a multiple of 4)"},
      {"serial", "not ADDR:VALUE"},
  };
  for (const auto &c : cases) {
    const std::string setting = std::string("HEXFLASH_NUMBER=") + c.setting;
    const ProcessResult r = RunUnderSim({"--dump", dir / "mem.hex"}, {"p", kBlink},
                                     {setting, "HEXFLASH_LOG=" + (dir / "log")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "Error:bad HEXFLASH_NUMBER\n");
    EXPECT_EQ(r.err.rfind("hexflash: " + setting + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "mem.hex"), ":00000001FF\n") << c.setting;
    const std::string log = SplitLines(ReadFile(dir / "log")).back();
    EXPECT_NE(log.find("\"failed_stage\":\"command_line\",\"error\":\"bad HEXFLASH_NUMBER\""),
              std::string::npos)
        << log;
  }
}

}  // namespace
