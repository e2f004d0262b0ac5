// The HEX writer: exact records against known lines, and files it writes
// read back by the tool's reader slot for slot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image/hex_reader.h"
#include "image/hex_writer.h"
#include "tests/support/stdout_capture.h"

namespace {

struct RecordCase {
  const char *name;
  std::string text;  // what the writer gave
  const char *expected;
};

void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

std::string Record(uint8_t type, uint16_t address, const std::string &data) {
  std::string text;
  AppendHexRecord(&text, type, address, reinterpret_cast<const uint8_t *>(data.data()),
                  static_cast<uint8_t>(data.size()));
  return text;
}

std::string Upper(uint16_t upper) {
  std::string text;
  AppendExtendedAddressRecord(&text, upper);
  return text;
}

std::string End() {
  std::string text;
  AppendEndRecord(&text);
  return text;
}

// Data records at 32-bit addresses in this order, from upper address 0.
std::string DataAt(std::initializer_list<uint32_t> addresses) {
  std::string text;
  uint32_t upper = 0;
  const uint8_t data[2] = {0xA1, 0xB2};
  for (uint32_t a : addresses) AppendDataRecord(&text, &upper, a, data, 2);
  return text;
}

class HexWriterRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(HexWriterRecords, MatchTheKnownLine) { EXPECT_EQ(GetParam().text, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Lines, HexWriterRecords,
    testing::Values(
        RecordCase{"DataWithCarriesInTheSum", Record(0x00, 0x0010, "address gap"),
                   ":0B0010006164647265737320676170A7\n"},
        RecordCase{"NoDataChecksumZero", Record(0x00, 0x0000, ""), ":0000000000\n"},
        RecordCase{"HighAddressByteFirst", Record(0x00, 0xC0FE, std::string("\xFF", 1)),
                   ":01C0FE00FF42\n"},
        RecordCase{"ExtendedAddressOne", Upper(1), ":020000040001F9\n"},
        RecordCase{"ExtendedAddressHighByteFirst", Upper(0x1234), ":020000041234B4\n"},
        RecordCase{"End", End(), ":00000001FF\n"},
        RecordCase{"DataBelow64KiBNeedsNoUpperAddress", DataAt({0xFFFE}),
                   ":02FFFE00A1B2AE\n"},
        // An upper address only where it changes, back to 0 included.
        RecordCase{"UpperAddressWhereItChanges", DataAt({0x10000, 0x1FFF0, 0x20004, 0x8}),
                   ":020000040001F9\n:02000000A1B2AB\n:02FFF000A1B2BC\n"
                   ":020000040002F8\n:02000400A1B2A7\n:020000040000FA\n:02000800A1B2A3\n"}),
    [](const testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

// Program words at four file bytes each, 16-byte records as a linker writes
// them, across the 0x10000 boundary and up to the last stored byte.
TEST(HexWriter, ReaderGetsBackEveryWord) {
  static ProgramImage written, read;
  FillErased(&written);
  std::string text;
  uint32_t upper = 0;
  const uint32_t ranges[][2] = {{0x0000, 0x0040}, {0xFFC0, 0x10040}, {0x1FFF0, 0x20000}};
  for (const auto &range : ranges) {
    for (uint32_t at = range[0]; at < range[1]; at += 16) {
      // Four 24-bit words a record, each two slots: bytes 0-1, then byte 2.
      uint8_t data[16] = {};
      for (uint32_t k = 0; k < 16; k += 4) {
        const uint32_t slot = (at + k) / 2;
        const uint32_t word = (slot * 2654435761u) >> 8;
        written.slot[slot] = static_cast<uint16_t>(word);
        written.slot[slot + 1] = static_cast<uint16_t>(word >> 16);
        data[k] = static_cast<uint8_t>(word);
        data[k + 1] = static_cast<uint8_t>(word >> 8);
        data[k + 2] = static_cast<uint8_t>(word >> 16);
      }
      AppendDataRecord(&text, &upper, at, data, 16);
    }
  }
  AppendEndRecord(&text);

  FillErased(&read);
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  std::rewind(file);
  HexReadResult result;
  const std::string printed = PrintedBy([&] { result = ReadHexFile(&read, file); });
  std::fclose(file);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(result.Accepted()) << result.reason;
  EXPECT_FALSE(result.losses.Any());
  EXPECT_EQ(result.count, 65536u);
  for (uint32_t a = 0; a < kImageSlots; ++a) ASSERT_EQ(read.slot[a], written.slot[a]) << a;
}

// An image as a read-out file: only the 16-byte records that hold anything
// but the erased pattern, a type-04 record opening each 64 KiB, and the
// reader's image back exactly, except for the odd slots' high bytes, which
// are counted.
TEST(ImageAsHex, RecordsTheReaderTakesBackSlotForSlot) {
  static ProgramImage image, read;
  FillErased(&image);
  image.slot[0] = 0x7000;
  image.slot[1] = 0x0004;
  image.slot[9] = 0x0012;       // the second record
  image.slot[32768] = 0x0000;   // the first slot of the upper 64 KiB
  image.slot[65535] = 0x00FE;   // the very last slot
  image.slot[40001] = 0x12FF;   // a high byte the layout has no room for
  image.slot[40003] = 0x0100;
  const ImageHexText hex = ImageAsHex(image, kImageSlots);
  EXPECT_EQ(hex.text,
            ":020000040000FA\n"
            ":1000000000700400FFFFFF00FFFFFF00FFFFFF0085\n"
            ":10001000FFFF1200FFFFFF00FFFFFF00FFFFFF00D9\n"
            ":020000040001F9\n"
            ":100000000000FF00FFFFFF00FFFFFF00FFFFFF00FA\n"
            ":10388000FFFFFF00FFFF0000FFFFFF00FFFFFF0043\n"
            ":10FFF000FFFFFF00FFFFFF00FFFFFF00FFFFFE000E\n"
            ":00000001FF\n");
  EXPECT_EQ(hex.lostHighBytes, 2u);
  EXPECT_EQ(hex.firstLostSlot, 40001u);

  FillErased(&read);
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(hex.text.data(), 1, hex.text.size(), file), hex.text.size());
  std::rewind(file);
  const HexReadResult result = ReadHexFile(&read, file);
  EXPECT_TRUE(result.Accepted());
  EXPECT_EQ(result.count, 65536u);
  EXPECT_FALSE(result.losses.Any());
  std::fclose(file);
  image.slot[40001] = 0x00FF;
  image.slot[40003] = 0x0000;
  for (uint32_t a = 0; a < kImageSlots; ++a) ASSERT_EQ(read.slot[a], image.slot[a]) << a;

  // The first slots only; nothing at all when they are erased.
  EXPECT_EQ(ImageAsHex(image, 8).text,
            ":020000040000FA\n:1000000000700400FFFFFF00FFFFFF00FFFFFF0085\n:00000001FF\n");
  FillErased(&image);
  EXPECT_EQ(ImageAsHex(image, kImageSlots).text, ":00000001FF\n");
}

}  // namespace
