// Images over 64 KiB as a linker's objcopy writes them (type 02 segment
// records from 0x10000 on), programmed into hexflash-sim by the real
// hexflash: the board's memory, read back from its dump, must hold every
// program byte of the binary objcopy was given.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/hex_slots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

constexpr int kLimitMs = 60000;
const char kObjcopy[] = "/usr/bin/objcopy";  // binutils (scripts/deps.sh)

struct ObjcopyCase {
  const char *name;
  uint32_t bytes;
  const char *counts;  // the simulator's summary
};

std::ostream &operator<<(std::ostream &os, const ObjcopyCase &c) { return os << c.name; }

const std::string kStages =
    "Erasing program memory ********* OK\n"
    "Writing new program ********* OK\n"
    "Reading program memory ********* OK\n"
    "Verifying program code ********* OK\n"
    "Programming succeeded\nRun new program!\n";

class ObjcopyImage : public testing::TestWithParam<ObjcopyCase> {};

TEST_P(ObjcopyImage, BoardHoldsEveryProgramByteOfTheBinary) {
  const ObjcopyCase &c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string binary(c.bytes, '\0');
  std::mt19937 random(c.bytes);
  for (char &b : binary) b = static_cast<char>(random());
  WriteFile(dir / "image.bin", binary);
  const std::string hex = dir / "image.hex";
  ProcessResult made = ChildProcess({kObjcopy, "-I", "binary", "-O", "ihex", dir / "image.bin", hex},
                                    CleanEnvironment({}))
                           .Finish(kLimitMs);
  ASSERT_EQ(made.status, 0) << kObjcopy << " (Debian binutils) failed: " << made.err;
  // What this case is about: objcopy marks the second 64 KiB with a segment base.
  ASSERT_NE(ReadFile(hex).find(":020000021000EC"), std::string::npos);

  ProcessResult r = ChildProcess({HEXFLASH_BINARY_DIR "/hexflash-sim", "--dump", dir / "mem.hex",
                                  "--", HEXFLASH_BINARY_DIR "/hexflash", "p", hex},
                                 CleanEnvironment({"HEXFLASH_LINK=serial"}))
                        .Finish(kLimitMs);
  ASSERT_FALSE(r.killed) << r.out;
  EXPECT_EQ(r.out, kBanner + "Open target file " + hex + " OK! \nRead hex file " + hex +
                       " OK\nOpen target device:ID 255 OK\nOK\n" + kStages);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(WithoutPorts(r.err), std::string("hexflash-sim: board 1 (id 255): ") + c.counts + "\n");

  // Byte for byte; the reset word (bytes 0-2) is the tool's own.
  const std::vector<uint16_t> board = SlotsOf(ReadFile(dir / "mem.hex"));
  const uint8_t resetWord[3] = {0x00, 0x70, 0x04};
  uint32_t programBytes = 0, differing = 0, firstDiffering = 0;
  for (uint32_t f = 0; f < kImageSlots * 2; ++f) {
    if (f % 4 == 3) continue;
    // Past the binary the board stays erased: every byte of a word 0xFF.
    const uint8_t want = f < 3 ? resetWord[f] : f < c.bytes ? static_cast<uint8_t>(binary[f]) : 0xFF;
    if (f < c.bytes) ++programBytes;
    if (ByteAt(board, f) != want && differing++ == 0) firstDiffering = f;
  }
  EXPECT_EQ(differing, 0u) << differing << " of " << programBytes
                           << " program bytes differ, the first at byte address 0x" << std::hex
                           << firstDiffering;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ObjcopyImage,
    testing::Values(
        ObjcopyCase{"Of70KiB", 70 * 1024,
                    "560 blocks erased, 280 rows written, 280 rows read, run command: yes, stray "
                    "bytes: 0"},
        ObjcopyCase{"Of128KiB", 128 * 1024,
                    "1024 blocks erased, 512 rows written, 512 rows read, run command: yes, stray "
                    "bytes: 0"}),
    [](const testing::TestParamInfo<ObjcopyCase> &i) { return i.param.name; });

}  // namespace
