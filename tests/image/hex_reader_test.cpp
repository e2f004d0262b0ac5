// The hex reader against small files: what lands in which slot, the count,
// and the refusals with their messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "image/hex_reader.h"
#include "tests/support/malformed_hex.h"
#include "tests/support/stdout_capture.h"

namespace {

struct ReadResult {
  int32_t count;
  std::string printed;
};

// Through a real file, as the tool reads it.
ReadResult ReadText(const std::string &text, ProgramImage *image) {
  FillErased(image);
  ReadResult result{kHexReadFailed, ""};
  FILE *file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return result;
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  std::rewind(file);
  result.printed = PrintedBy([&] { result.count = ReadHexFile(image, file); });
  std::fclose(file);
  return result;
}

// Every slot not named holds the erased pattern.
void ExpectSlots(const ProgramImage &image, const std::map<uint32_t, uint16_t> &stored) {
  for (uint32_t a = 0; a < kImageSlots; ++a) {
    auto it = stored.find(a);
    const uint16_t want = it != stored.end() ? it->second : ErasedSlot(a);
    if (image.slot[a] != want) {
      ADD_FAILURE() << "slot " << a << " holds " << std::hex << image.slot[a] << ", expected "
                    << want;
      return;
    }
  }
}

ProgramImage image;

struct Accepted {
  const char *what;
  std::string text;
  int32_t count;
  std::map<uint32_t, uint16_t> stored;
};

TEST(HexReader, StoresRecordsAsSlotPairs) {
  // 30 groups of 11111111 and 6 unread characters: 255 in all.
  const std::string longest = ":78000000" + std::string(240, '1') + "xxxxxx";
  std::map<uint32_t, uint16_t> longestStored;
  for (uint32_t a = 0; a < 60; ++a) longestStored[a] = a % 2 == 0 ? 0x1111 : 0x0011;
  const Accepted cases[] = {
      {"only the end record", ":00000001FF\n", 0, {}},
      {"bytes 0,1 in slot 0, byte 2 in slot 1, byte 3 dropped", ":0400000001020304F2\n:00000001FF\n",
       2, {{0, 0x0201}, {1, 0x0003}}},
      {"address 0x10 starts at slot 8", ":04001000A1B2C3D4F2\n:00000001FF\n", 10,
       {{8, 0xB2A1}, {9, 0x00C3}}},
      // Each byte goes by its own address F: slot F >> 1, high byte when F is
      // odd in an even slot; an odd slot takes F & 3 = 2 only.
      {"odd start: byte 0x11 is slot 8's high byte, D4 at 0x14 kept (was lost)",
       ":04001100A1B2C3D4F2\n:00000001FF\n", 11, {{8, 0xA1FF}, {9, 0x00B2}, {10, 0xFFD4}}},
      {"record at 0x0002: odd slots take one byte, DD and 44 kept (were lost)",
       ":08000200AABBCCDD11223344F2\n:00000001FF\n", 5,
       {{1, 0x00AA}, {2, 0xDDCC}, {3, 0x0011}, {4, 0x4433}}},
      {"6-byte record: EE FF at 0x4 kept (were lost)", ":06000000AABBCCDDEEFF00\n:00000001FF\n", 3,
       {{0, 0xBBAA}, {1, 0x00CC}, {2, 0xFFEE}}},
      {"a word cut over two records stores as one record does (DD EE FF were lost)",
       ":06001000AABBCC00DDEEEE\n:02001600FF00E9\n:00000001FF\n", 12,
       {{8, 0xBBAA}, {9, 0x00CC}, {10, 0xEEDD}, {11, 0x00FF}}},
      {"one byte into an even slot keeps the other byte",
       ":0400000011223344F2\n:01000100AAF2\n:00000001FF\n", 2, {{0, 0xAA11}, {1, 0x0033}}},
      {"types 2, 3 and 5 skipped",
       ":020000021000EC\n:0400000300003800C1\n:04000005000000CD2A\n:00000001FF\n", 0, {}},
      {"later records overwrite, out of order",
       ":04000400010203040A\n:0400000011121314F2\n:04000000A1A2A3A4F2\n:00000001FF\n", 4,
       {{0, 0xA2A1}, {1, 0x00A3}, {2, 0x0201}, {3, 0x0003}}},
      {"upper address 1 stores from slot 0x8000",
       ":020000040001F9\n:0400000001020304F2\n:00000001FF\n", 0x8002,
       {{0x8000, 0x0201}, {0x8001, 0x0003}}},
      {"upper address 0x01F0 stores nothing until upper 0 again",
       ":0200000401F009\n:0400000001020304F2\n:020000040000FA\n:04000800010203040A\n:00000001FF\n", 6,
       {{4, 0x0201}, {5, 0x0003}}},
      {"last stored byte 0x1FFFE, byte 0x20000 and above dropped, count 65536",
       ":020000040001F9\n:08FFFC00A1A2A3A4B1B2B3B4F2\n:020000040002F8\n:0100000055AA\n"
       ":00000001FF\n",
       65536, {{65534, 0xA2A1}, {65535, 0x00A3}}},
      {"lower-case a-f in count, address and data", ":0c00ac00a1b2c3d4e5f6a7b8c9dadbdc\n:00000001FF\n",
       0x5C, {{0x56, 0xB2A1}, {0x57, 0x00C3}, {0x58, 0xF6E5}, {0x59, 0x00A7}, {0x5A, 0xDAC9},
              {0x5B, 0x00DB}}},
      {"lower-case upper address 0x000a puts the data out of range",
       ":02000004000aF0\n:0400000001020304F2\n:00000001FF\n", 0, {}},
      {"a record with no checksum characters", ":0400000001020304\n:00000001FF\n", 2,
       {{0, 0x0201}, {1, 0x0003}}},
      {"lower-case digits, blanks, CRLF, wrong and unread checksum",
       "  \t:04000000a1b2c3d4ZZ\r\n\f:00000001ff\r\n", 2, {{0, 0xB2A1}, {1, 0x00C3}}},
      {"vertical tab, form feed and tab separate words", ":00000003\v:00000005\f:0400000001020304F2\t:00000001FF",
       2, {{0, 0x0201}, {1, 0x0003}}},
      {"other control bytes belong to the word", ":00000005\x01:0400000001020304F2\x80 :00000001FF", 0, {}},
      {"a word of 255 characters", longest + "\n:00000001FF\n", 60, longestStored},
      {"nothing after the end record is read", ":00000001FF\n:0400000001020304F2\nxyz", 0, {}},
      {"end record as the last word without a line break", ":00000001FF", 0, {}},
  };
  for (const Accepted &c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult r = ReadText(c.text, &image);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.printed, "");
    ExpectSlots(image, c.stored);
  }
}

TEST(HexReader, RefusesMalformedFiles) {
  for (const MalformedHex &c : MalformedHexFiles()) {
    SCOPED_TRACE(c.what);
    const ReadResult r = ReadText(c.text, &image);
    EXPECT_EQ(r.count, kHexReadFailed);
    EXPECT_EQ(r.printed, c.message);
  }
}

// Words cut by the reader's chunk boundaries, and a file filling the image.
TEST(HexReader, ReadsWordsAcrossChunksOfALargeFile) {
  std::string text;
  std::map<uint32_t, uint16_t> stored;
  uint32_t upper = 0;
  for (uint32_t byteAddress = 0; byteAddress < 0x20000; byteAddress += 16) {
    char record[64];
    if ((byteAddress >> 16) != upper || byteAddress == 0) {
      upper = byteAddress >> 16;
      std::snprintf(record, sizeof record, ":02000004%04X00\n", static_cast<unsigned>(upper));
      text += record;
    }
    // Varying padding moves the record boundaries against the chunks.
    text.append(byteAddress % 7, ' ');
    std::snprintf(record, sizeof record, ":10%04X00", static_cast<unsigned>(byteAddress & 0xFFFF));
    text += record;
    for (uint32_t word = 0; word < 4; ++word) {
      const uint32_t slot = (byteAddress >> 1) + 2 * word;
      const uint32_t value = (slot * 2654435761u) >> 8;  // 24 bits
      std::snprintf(record, sizeof record, "%02X%02X%02X00", value & 0xFF, (value >> 8) & 0xFF,
                    (value >> 16) & 0xFF);
      text += record;
      stored[slot] = static_cast<uint16_t>(value & 0xFFFF);
      stored[slot + 1] = static_cast<uint16_t>(value >> 16);
    }
    text += "00\n";
  }
  text += ":00000001FF\n";
  const ReadResult r = ReadText(text, &image);
  EXPECT_EQ(r.printed, "");
  EXPECT_EQ(r.count, 65536);
  ExpectSlots(image, stored);
}

TEST(HexReader, HexWordTakesFourCharactersEitherWay) {
  const char text[] = "12aBcD34";
  const char *cursor = text;
  EXPECT_EQ(HexWord(&cursor), 0x12AB);
  EXPECT_EQ(cursor, text + 4);
  EXPECT_EQ(HexWordLE(&cursor), 0x34CD);
  EXPECT_EQ(cursor, text + 8);
}

}  // namespace
