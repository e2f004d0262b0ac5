// ADDR:VALUE as HEXFLASH_NUMBER and --number give it, and the word it puts
// into the image.
#include <gtest/gtest.h>

#include <string>

#include "image/program_number.h"

namespace {

struct NumberCase {
  const char *text;
  bool accepted;
  uint32_t address;
  uint32_t value;
  const char *reason;  // a part of the refusal's reason
};

const NumberCase kCases[] = {
    {"0x100:0xABCDEF", true, 0x100, 0xABCDEF, ""},
    {"256:11259375", true, 0x100, 0xABCDEF, ""},
    {"0400:010", true, 0x100, 8, ""},  // C notation: a leading 0 is octal
    {"4:0", true, 4, 0, ""},
    {"0x1FFFC:0xFFFFFF", true, 0x1FFFC, 0xFFFFFF, ""},
    {"0x100", false, 0, 0, "not ADDR:VALUE"},
    {"0x100:", false, 0, 0, "VALUE  is not"},
    {":5", false, 0, 0, "ADDR  is not"},
    {"0x100:-1", false, 0, 0, "VALUE -1"},
    {" 0x100:1", false, 0, 0, "ADDR  0x100"},
    {"0x100:1x", false, 0, 0, "VALUE 1x"},
    {"0x100:0x1000000", false, 0, 0, "does not fit in a 24-bit"},
    {"0x100:99999999999", false, 0, 0, "VALUE 99999999999"},
    {"0x101:1", false, 0, 0, "is odd"},
    // Would start at an odd slot, the upper half of the word at 0x100.
    {"0x102:1", false, 0, 0, "upper half of the word at 0x100, which holds 8 bits"},
    {"0x6:0x123456", false, 0, 0, "ADDR 0x6 is not a program word's byte address (a multiple of 4)"},
    {"0:1", false, 0, 0, "reset word"},
    {"2:1", false, 0, 0, "reset word"},
    {"0x1FFFE:1", false, 0, 0, "outside 0x4 to 0x1FFFC"},
    {"0x20000:1", false, 0, 0, "outside"},
};

class NumberText : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, AcceptedOrRefusedWithTheReason) {
  const NumberCase &c = GetParam();
  ProgramNumber number;
  std::string why;
  ASSERT_EQ(ParseProgramNumber(c.text, &number, &why), c.accepted) << why;
  if (c.accepted) {
    EXPECT_EQ(number.address, c.address);
    EXPECT_EQ(number.value, c.value);
  } else {
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberText, testing::ValuesIn(kCases));

// Bits 0-15 at slot ADDR/2, bits 16-23 in the next slot's low byte, nothing
// else touched; the count widens to take a word past the file's end and
// never shrinks.
TEST(NumberPlace, WordAtTheByteAddressAndTheCountTakesItIn) {
  static ProgramImage image;
  FillErased(&image);
  SlotCount count = 0x480;
  PlaceProgramNumber({0x1000, 0x12A5C3}, &image, &count);
  EXPECT_EQ(image.slot[0x800], 0xA5C3);
  EXPECT_EQ(image.slot[0x801], 0x0012);
  EXPECT_EQ(image.slot[0x7FF], ErasedSlot(0x7FF));
  EXPECT_EQ(image.slot[0x802], ErasedSlot(0x802));
  EXPECT_EQ(count, 0x802u);
  PlaceProgramNumber({0x100, 0x000001}, &image, &count);
  EXPECT_EQ(image.slot[0x80], 0x0001);
  EXPECT_EQ(image.slot[0x81], 0x0000);
  EXPECT_EQ(count, 0x802u);
  PlaceProgramNumber({0x1FFFC, 0xFFFFFF}, &image, &count);
  EXPECT_EQ(image.slot[0xFFFE], 0xFFFF);
  EXPECT_EQ(image.slot[0xFFFF], 0x00FF);
  EXPECT_EQ(count, kImageSlots);
}

}  // namespace
