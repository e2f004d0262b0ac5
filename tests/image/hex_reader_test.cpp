// The hex reader against small files: what lands in which slot, the count,
// what was lost, and the refusals with their lines and reasons.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "image/hex_read_report.h"
#include "image/hex_reader.h"
#include "image/hex_writer.h"
#include "tests/support/malformed_hex.h"
#include "tests/support/stdout_capture.h"

namespace {

// Through a real file, as the tool reads it. The reader prints nothing
// itself, whatever the file holds.
HexReadResult ReadText(const std::string &text, ProgramImage *image) {
  // Refilled on each call, since the tests share one image: a slot that this text does not store
  // then compares as erased, not as what an earlier case left there.
  FillErased(image);
  HexReadResult result;
  // Set before anything can go wrong, so that the early return below hands back a refusal and not
  // a fresh result.
  result.refusal = HexRefusal::kIllegalFormat;
  FILE *file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  // ASSERT_NE needs a function returning void, so a missing file is reported by EXPECT_NE and the
  // function is then left by hand.
  if (file == nullptr) return result;
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  // Back to the start: the write left the position at the end, and C requires a repositioning call
  // between writing and reading on one stream.
  std::rewind(file);
  // The lambda fills result while standard output is captured, so this one line both runs the
  // reader and checks that it printed nothing.
  EXPECT_EQ(PrintedBy([&] { result = ReadHexFile(image, file); }), "");
  std::fclose(file);
  return result;
}

// Every slot not named holds the erased pattern.
void ExpectSlots(const ProgramImage &image, const std::map<uint32_t, uint16_t> &stored) {
  // Goes through the whole image and not just the named slots, so a byte that landed somewhere
  // unexpected is found too.
  for (uint32_t a = 0; a < kImageSlots; ++a) {
    auto it = stored.find(a);
    const uint16_t want = it != stored.end() ? it->second : ErasedSlot(a);
    if (image.slot[a] != want) {
      ADD_FAILURE() << "slot " << a << " holds " << std::hex << image.slot[a] << ", expected "
                    << want;
      // Stops at the first wrong slot; data shifted by one slot would otherwise report a failure
      // for nearly each slot it touched.
      return;
    }
  }
}

// Shared by the tests below. Its content is that of the latest ReadText call, so check it before
// the next call.
ProgramImage image;

// Bytes out of reach, bytes given twice, records with a bad checksum.
struct Lost {
  // The table rows fill this by position: {5, 0, 1} is five bytes dropped, none overlapping, one
  // bad checksum.
  uint32_t dropped = 0, overlapping = 0, checksums = 0;
};

// A file the reader must take. count is one past the highest slot stored, whatever the order of
// the records, and 0 when nothing is stored: data in slots 8 and 9 alone gives 10. Slots left out
// of stored must still be erased, and a row without lost expects no loss.
struct Accepted {
  const char *what;
  std::string text;
  uint32_t count;
  std::map<uint32_t, uint16_t> stored;
  Lost lost = {};
};

// Each row is read into a freshly erased image, then its slots, count and three loss counters are
// compared. Four file bytes make one word over two slots: 01 02 03 04 at address 0 gives slot 0 =
// 0x0201 and slot 1 = 0x0003. The fourth byte has no place in a slot, and leaving it out is not
// counted as a loss.
TEST(HexReader, StoresRecordsAsSlotPairs) {
  // 30 groups of 11111111 and 6 unread characters: 255 in all.
  const std::string longest = ":78000000" + std::string(240, '1') + "xxxxxx";
  // The count 0x78 is 120 data bytes, hence 60 slots. An odd slot takes one byte of its group, so
  // it holds 0x0011 and not 0x1111. The unread x characters stand where the checksum belongs,
  // which is the one checksum error this row expects.
  std::map<uint32_t, uint16_t> longestStored;
  for (uint32_t a = 0; a < 60; ++a) longestStored[a] = a % 2 == 0 ? 0x1111 : 0x0011;
  // F2 is the right checksum for 01 02 03 04 at address 0: 04+01+02+03+04 = 0x0E, and 0x100 - 0x0E
  // = 0xF2. Several rows keep F2 with other bytes; they expect a checksum error and the data
  // stored all the same.
  const Accepted cases[] = {
      {"only the end record", ":00000001FF\n", 0, {}},
      {"bytes 0,1 in slot 0, byte 2 in slot 1, byte 3 dropped", ":0400000001020304F2\n:00000001FF\n",
       2, {{0, 0x0201}, {1, 0x0003}}},
      {"address 0x10 starts at slot 8", ":04001000A1B2C3D4F2\n:00000001FF\n", 10,
       {{8, 0xB2A1}, {9, 0x00C3}}, {0, 0, 1}},
      // Each byte goes by its own address F: slot F >> 1, high byte when F is
      // odd in an even slot; an odd slot takes F & 3 = 2 only.
      {"odd start: byte 0x11 is slot 8's high byte, D4 at 0x14 kept (was lost)",
       ":04001100A1B2C3D4F2\n:00000001FF\n", 11, {{8, 0xA1FF}, {9, 0x00B2}, {10, 0xFFD4}},
       {0, 0, 1}},
      {"record at 0x0002: odd slots take one byte, DD and 44 kept (were lost)",
       ":08000200AABBCCDD11223344F2\n:00000001FF\n", 5,
       {{1, 0x00AA}, {2, 0xDDCC}, {3, 0x0011}, {4, 0x4433}}, {0, 0, 1}},
      {"6-byte record: EE FF at 0x4 kept (were lost)", ":06000000AABBCCDDEEFF00\n:00000001FF\n", 3,
       {{0, 0xBBAA}, {1, 0x00CC}, {2, 0xFFEE}}, {0, 0, 1}},
      {"a word cut over two records stores as one record does (DD EE FF were lost)",
       ":06001000AABBCC00DDEEEE\n:02001600FF00E9\n:00000001FF\n", 12,
       {{8, 0xBBAA}, {9, 0x00CC}, {10, 0xEEDD}, {11, 0x00FF}}},
      {"one byte into an even slot keeps the other byte",
       ":0400000011223344F2\n:01000100AAF2\n:00000001FF\n", 2, {{0, 0xAA11}, {1, 0x0033}},
       {0, 1, 2}},
      // Type 2 was skipped as 3 and 5 still are: the data landed at slot 0.
      {"type 2 base 0x1000 puts byte 0 at 0x10000, slot 0x8000 (was slot 0); 3 and 5 skipped",
       ":020000021000EC\n:0400000300003800C1\n:04000005000000CD2A\n:0400000001020304F2\n"
       ":00000001FF\n",
       0x8002, {{0x8000, 0x0201}, {0x8001, 0x0003}}},
      {"type 2 value 0 changes nothing", ":020000020000FC\n:0400000001020304F2\n:00000001FF\n", 2,
       {{0, 0x0201}, {1, 0x0003}}},
      {"type 2 base x 16 plus the record address: 0x0FFF0 + 0x0014 = 0x10004",
       ":020000020FFFEE\n:04001400A1A2A3A45E\n:00000001FF\n", 0x8004,
       {{0x8002, 0xA2A1}, {0x8003, 0x00A3}}},
      {"04 then 02: the segment base replaces the linear one",
       ":020000040001F9\n:020000020800F4\n:0400000001020304F2\n:00000001FF\n", 0x4002,
       {{0x4000, 0x0201}, {0x4001, 0x0003}}},
      {"02 then 04: the linear base replaces the segment one",
       ":020000021000EC\n:020000040000FA\n:0400000001020304F2\n:00000001FF\n", 2,
       {{0, 0x0201}, {1, 0x0003}}},
      {"later records overwrite, out of order",
       ":04000400010203040A\n:0400000011121314F2\n:04000000A1A2A3A4F2\n:00000001FF\n", 4,
       {{0, 0xA2A1}, {1, 0x00A3}, {2, 0x0201}, {3, 0x0003}}, {0, 3, 3}},
      {"upper address 1 stores from slot 0x8000",
       ":020000040001F9\n:0400000001020304F2\n:00000001FF\n", 0x8002,
       {{0x8000, 0x0201}, {0x8001, 0x0003}}},
      {"upper address 0x01F0 stores nothing until upper 0 again",
       ":0200000401F009\n:0400000001020304F2\n:020000040000FA\n:04000800010203040A\n:00000001FF\n", 6,
       {{4, 0x0201}, {5, 0x0003}}, {0, 0, 1}},
      {"last stored byte 0x1FFFE, byte 0x20000 and above dropped, count 65536",
       ":020000040001F9\n:08FFFC00A1A2A3A4B1B2B3B4F2\n:020000040002F8\n:0100000055AA\n"
       ":00000001FF\n",
       65536, {{65534, 0xA2A1}, {65535, 0x00A3}}, {5, 0, 1}},
      {"lower-case a-f in count, address and data", ":0c00ac00a1b2c3d4e5f6a7b8c9dadbdc\n:00000001FF\n",
       0x5C, {{0x56, 0xB2A1}, {0x57, 0x00C3}, {0x58, 0xF6E5}, {0x59, 0x00A7}, {0x5A, 0xDAC9},
              {0x5B, 0x00DB}},
       {0, 0, 1}},
      {"lower-case upper address 0x000a puts the data out of range",
       ":02000004000aF0\n:0400000001020304F2\n:00000001FF\n", 0, {}, {4, 0, 0}},
      {"a record with no checksum characters", ":0400000001020304\n:00000001FF\n", 2,
       {{0, 0x0201}, {1, 0x0003}}, {0, 0, 1}},
      {"lower-case digits, blanks, CRLF, wrong and unread checksum",
       "  \t:04000000a1b2c3d4ZZ\r\n\f:00000001ff\r\n", 2, {{0, 0xB2A1}, {1, 0x00C3}}, {0, 0, 1}},
      {"vertical tab, form feed and tab separate words", ":00000003\v:00000005\f:0400000001020304F2\t:00000001FF",
       2, {{0, 0x0201}, {1, 0x0003}}, {0, 0, 2}},
      {"other control bytes belong to the word", ":00000005\x01:0400000001020304F2\x80 :00000001FF", 0, {},
       {0, 0, 1}},
      {"a word of 255 characters", longest + "\n:00000001FF\n", 60, longestStored, {0, 0, 1}},
      {"nothing after the end record is read", ":00000001FF\n:0400000001020304F2\nxyz", 0, {}},
      {"end record as the last word without a line break", ":00000001FF", 0, {}},
  };
  for (const Accepted &c : cases) {
    SCOPED_TRACE(c.what);
    const HexReadResult r = ReadText(c.text, &image);
    EXPECT_TRUE(r.Accepted()) << r.reason;
    EXPECT_EQ(r.count, c.count);
    ExpectSlots(image, c.stored);
    // Out of reach, the fourth byte of a word does count, and so does an address given twice. In
    // the row ending at 0x1FFFE, B1 to B4 fall on 0x20000-0x20003 and 55 on 0x20000 again: 5
    // dropped, 0 overlapping. Data under upper address 0x01F0 is not counted at all.
    EXPECT_EQ(r.losses.droppedBytes, c.lost.dropped);
    // In the out-of-order row two records give bytes 0 to 3, yet the count is 3, because the
    // fourth byte is never stored and so cannot be overwritten.
    EXPECT_EQ(r.losses.overlappingBytes, c.lost.overlapping);
    EXPECT_EQ(r.losses.checksumErrors, c.lost.checksums);
  }
}

// The slots are not compared here: what a refused file leaves in the image is not part of this
// check.
TEST(HexReader, RefusesMalformedFiles) {
  for (const MalformedHex &c : MalformedHexFiles()) {
    SCOPED_TRACE(c.what);
    const HexReadResult r = ReadText(c.text, &image);
    // ASSERT, because the refusal line, line number and reason compared below mean nothing for an
    // accepted file.
    ASSERT_FALSE(r.Accepted());
    // HexRefusalLine gives the bare text; the expected message is the whole printed line, so the
    // prefix and line break are added here.
    EXPECT_EQ("Error:" + std::string(HexRefusalLine(r.refusal)) + "\n", c.message);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.reason, c.reason);
  }
}

// Each loss is told once per file, in words, the first case named and all
// of them counted; the data is still stored where it can be.
TEST(HexReader, TellsEveryLossOnce) {
  // Tails shared by the expected sentences. Each row supplies the part before them, because the
  // number and the singular or plural (\"1 record\", \"2 records\") change with the case.
  const std::string dropped = "beyond the loader's reach (slot 0xFFFF) and ";
  const std::string badSum = " with a wrong or missing checksum)";
  const struct {
    const char *what;
    std::string text;
    // The expected sentences in order: dropped bytes, then overlapping bytes, then checksums. An
    // empty list means the file has nothing to tell.
    std::vector<std::string> causes;
  } cases[] = {
      {"clean file", ":0400000001020304F2\n:00000001FF\n", {}},
      {"8 bytes above 0x1FFFF",
       ":020000040002F8\n:0400000001020304F2\n:0400100001020304E2\n:00000001FF\n",
       {"8 bytes at byte addresses 0x20000-0x20013 are " + dropped + "were not written"}},
      {"one byte above 0x1FFFF, by a segment base",
       ":020000022000DC\n:0100000055AA\n:00000001FF\n",
       {"1 byte at byte address 0x20000 is " + dropped + "was not written"}},
      {"unreachable data in falling order: the range is still lowest to highest",
       ":020000040002F8\n:0400100001020304E2\n:0400000001020304F2\n:00000001FF\n",
       {"8 bytes at byte addresses 0x20000-0x20013 are " + dropped + "were not written"}},
      {"data from 0x1000000 on is outside program memory: silent",
       ":020000040100F9\n:0400000001020304F2\n:00000001FF\n", {}},
      {"a record given twice: the fourth byte of the word is not stored, not counted",
       ":0400000001020304F2\n:0400000001020304F2\n:00000001FF\n",
       {"3 bytes are given more than once; the last record for each was kept (first at line 2, "
        "byte address 0x00000)"}},
      {"one byte given three times counts once",
       ":040000001122334452\n:01000100BB43\n:01000100CC32\n:00000001FF\n",
       {"1 byte is given more than once; the last record for it was kept (first at line 2, byte "
        "address 0x00001)"}},
      {"wrong checksums", ":0400000001020304F3\n:04000400010203040A\n:00000001FF\n",
       {"line 1: checksum 0xF3, the record's bytes give 0xF2 (2 records" + badSum}},
      {"no checksum", ":00000003\n:0400000001020304\n:00000001FF\n",
       {"line 1: no checksum, the record's bytes give 0xFD (2 records" + badSum}},
      {"one checksum digit is no checksum", ":0400000001020304F\n:00000001FF\n",
       {"line 1: no checksum, the record's bytes give 0xF2 (1 record" + badSum}},
      {"checksum not hexadecimal", ":04000000a1b2c3d4ZZ\n:00000001ff\n",
       {"line 1: the checksum is not hexadecimal, the record's bytes give 0x12 (1 record" + badSum}},
      {"a skipped record cut short", ":04000003\n:00000001FF\n",
       {"line 1: the checksum cannot be checked, the record's data is cut short (1 record" +
        badSum}},
      {"the end record's checksum counts too", ":00000001FE\n",
       {"line 1: checksum 0xFE, the record's bytes give 0xFF (1 record" + badSum}},
      {"all three, in a fixed order",
       "\n:0400000001020304F2\n:0400000001020304F0\n:020000040002F8\n:0100000055AA\n"
       ":00000001FF\n",
       {"1 byte at byte address 0x20000 is " + dropped + "was not written",
        "3 bytes are given more than once; the last record for each was kept (first at line 3, "
        "byte address 0x00000)",
        "line 3: checksum 0xF0, the record's bytes give 0xF2 (1 record" + badSum}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const HexReadResult r = ReadText(c.text, &image);
    ASSERT_TRUE(r.Accepted()) << r.reason;
    EXPECT_EQ(HexLossCauses(r.losses), c.causes);
    // Holds for these rows because each sentence in them is a real loss. A wrapping segment record
    // also gives a sentence but leaves Any() false, as the next test checks.
    EXPECT_EQ(r.losses.Any(), !c.causes.empty());
  }
  // Stored all the same: the later record wins, a bad checksum is no reason
  // to leave a record out.
  ReadText(":040000001122334452\n:01000100BB00\n:00000001FF\n", &image);
  // The first record makes slot 0 0x2211; BB at byte address 1 then replaces its high byte, giving
  // 0xBB11. The second record's checksum is 00 where its bytes give 0x43.
  ExpectSlots(image, {{0, 0xBB11}, {1, 0x0033}});
}

// Under a segment base (type 02) the offset wraps within the segment, as
// Intel defines it; under a linear base (04) the bytes run on. A record that
// wraps is legal but rare: it is told, the first named and all counted, and
// is no loss (HEXFLASH_STRICT takes it).
TEST(HexReader, ASegmentRecordWrapsWithinItsSegment) {
  const std::string wraps =
      "line 2: the record at offset 0xFFF8 of segment 0x0800 runs past the segment's end and "
      "wraps: its bytes from offset 0x0000 on went to byte address 0x08000";
  // 16 bytes at segment 0x0800 offset 0xFFF8: bytes 0-7 at 0x17FF8, 8-15 at 0x08000.
  const std::string record = ":10FFF800A0A1A2A3A4A5A6A7B0B1B2B3B4B5B6B741\n";
  // Slot is byte address / 2: 0x17FF8 gives 0xBFFC and 0x08000 gives 0x4000. A3, A7, B3 and B7 are
  // fourth bytes and appear nowhere, so 12 of the 16 bytes are stored; that is the 12 in the row
  // giving the record twice.
  const std::map<uint32_t, uint16_t> wrapped = {
      {0xBFFC, 0xA1A0}, {0xBFFD, 0x00A2}, {0xBFFE, 0xA5A4}, {0xBFFF, 0x00A6},
      {0x4000, 0xB1B0}, {0x4001, 0x00B2}, {0x4002, 0xB5B4}, {0x4003, 0x00B6}};
  const struct {
    const char *what;
    std::string text;
    // One past the highest slot, not past the last byte read: the wrapped bytes end at slot
    // 0x4003, but the count stays 0xC000 for slot 0xBFFF.
    SlotCount count;
    std::map<uint32_t, uint16_t> stored;
    std::vector<std::string> causes;
  } cases[] = {
      {"segment 0x0800: bytes 8 to 15 wrap to 0x8000", ":020000020800F4\n" + record + ":00000001FF\n",
       0xC000, wrapped, {wraps}},
      {"two records wrap: the first named, both counted",
       ":020000020800F4\n" + record + record + ":00000001FF\n", 0xC000, wrapped,
       {"12 bytes are given more than once; the last record for each was kept (first at line 3, "
        "byte address 0x17FF8)",
        wraps + " (2 records wrap)"}},
      {"linear base 1: the same record runs on to 0x20000 and beyond, out of reach",
       ":020000040001F9\n" + record + ":00000001FF\n", 0x10000,
       {{0xFFFC, 0xA1A0}, {0xFFFD, 0x00A2}, {0xFFFE, 0xA5A4}, {0xFFFF, 0x00A6}},
       {"8 bytes at byte addresses 0x20000-0x20007 are beyond the loader's reach (slot 0xFFFF) "
        "and were not written"}},
      {"ending exactly at the segment's end does not wrap",
       ":020000020800F4\n:08FFF800A0A1A2A3A4A5A6A7E5\n:00000001FF\n", 0xC000,
       {{0xBFFC, 0xA1A0}, {0xBFFD, 0x00A2}, {0xBFFE, 0xA5A4}, {0xBFFF, 0x00A6}}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const HexReadResult r = ReadText(c.text, &image);
    ASSERT_TRUE(r.Accepted()) << r.reason;
    EXPECT_EQ(r.count, c.count);
    ExpectSlots(image, c.stored);
    EXPECT_EQ(HexLossCauses(r.losses), c.causes);
    // The records in this table carry right checksums, so each expected sentence comes from
    // wrapping, overlap or reach.
    EXPECT_EQ(r.losses.checksumErrors, 0u);
  }
  // Read again outside the table, whose row with two wrapping records does have a loss, the
  // overlap. Here wrapping is the one thing to tell, and it must not count as a loss.
  const HexReadResult r = ReadText(":020000020800F4\n" + record + ":00000001FF\n", &image);
  EXPECT_FALSE(r.losses.Any());
}

// Words cut by the reader's chunk boundaries, and a file filling the image.
TEST(HexReader, ReadsWordsAcrossChunksOfALargeFile) {
  // The text and the expected slots are built side by side, 16 bytes at a time, up to byte address
  // 0x1FFFF, the end of the image.
  std::string text;
  std::map<uint32_t, uint16_t> stored;
  uint32_t upper = 0;
  for (uint32_t byteAddress = 0; byteAddress < 0x20000; byteAddress += 16) {
    // A data record holds just 16 address bits, so a type 04 record must come before the data at 0
    // and again at 0x10000. The test for 0 is needed because upper already starts at 0.
    if ((byteAddress >> 16) != upper || byteAddress == 0) {
      upper = byteAddress >> 16;
      // The upper address goes into the record high byte first, unlike the data words below.
      const uint8_t value[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      AppendHexRecord(&text, 0x04, 0, value, 2);
    }
    // Varying padding moves the record boundaries against the chunks.
    text.append(byteAddress % 7, ' ');
    uint8_t data[16];
    for (uint32_t word = 0; word < 4; ++word) {
      // Four bytes fill two slots, so each word moves on by two: at byte address 0x10, word 1
      // starts at byte 0x14 and slot 10.
      const uint32_t slot = (byteAddress >> 1) + 2 * word;
      // The value depends on the slot, so a word stored in the wrong place shows up. The product
      // wraps at 32 bits, and the shift leaves 24, as many as a word's two slots hold.
      const uint32_t value = (slot * 2654435761u) >> 8;  // 24 bits
      data[4 * word] = static_cast<uint8_t>(value);
      data[4 * word + 1] = static_cast<uint8_t>(value >> 8);
      data[4 * word + 2] = static_cast<uint8_t>(value >> 16);
      data[4 * word + 3] = 0;
      // For a value of 0x123456 the file bytes are 56 34 12 00, and the slots hold 0x3456 and
      // 0x0012.
      stored[slot] = static_cast<uint16_t>(value & 0xFFFF);
      stored[slot + 1] = static_cast<uint16_t>(value >> 16);
    }
    // The cast keeps the low 16 bits: 0x10010 is written as 0x0010 under upper address 1.
    AppendHexRecord(&text, 0x00, static_cast<uint16_t>(byteAddress), data, 16);
  }
  text += ":00000001FF\n";
  const HexReadResult r = ReadText(text, &image);
  EXPECT_TRUE(r.Accepted()) << r.reason;
  // Also shows that reader and writer agree on the checksum, since a single mismatch among these
  // records would be a loss.
  EXPECT_FALSE(r.losses.Any());
  EXPECT_EQ(r.count, 65536u);
  ExpectSlots(image, stored);
}

TEST(HexReader, HexWordTakesFourCharactersEitherWay) {
  const char text[] = "12aBcD34";
  const char *cursor = text;
  // Digits are taken in the order written, in either case: 12aB is 0x12AB. The cursor moves past
  // them, so the next call goes on from there.
  EXPECT_EQ(HexWord(&cursor), 0x12AB);
  EXPECT_EQ(cursor, text + 4);
  // The same four characters' worth, but the first pair is the low byte: cD34 is the bytes CD and
  // 34, hence 0x34CD.
  EXPECT_EQ(HexWordLE(&cursor), 0x34CD);
  EXPECT_EQ(cursor, text + 8);
}

}  // namespace
