/*
 * Turns "ADDR:VALUE" text into a checked pair and stores it in two neighbouring image slots.
 * ParseProgramNumber splits at the first colon, parses both halves, then has the address checked
 * before the value's width. PlaceProgramNumber checks nothing itself, so it must only be given a
 * pair that passed.
 */
#include "image/program_number.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool ParseCNumber(const std::string &text, uint32_t *value) {
  // strtoul would take blanks and a sign in front; C notation has neither.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // strtoull reports overflow through errno but never clears it, so a stale error would refuse a
  // good number.
  errno = 0;
  char *end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  // Stopping short of the text's end refuses "12x", and "089" too, where octal ends after the 0.
  // 0x100000000 fits the wider type without an error, hence the explicit limit.
  if (errno != 0 || end != text.c_str() + text.size() || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

bool CheckNumberAddress(uint32_t address, std::string *why) {
  char line[200];
  if (address % 2 != 0) {
    // The reader drops the lowest address bit: an odd address is a slip.
    std::snprintf(line, sizeof line, "ADDR 0x%X is odd; a word's byte address is even",
                  static_cast<unsigned>(address));
    *why = line;
    return false;
  }
  // The upper bound is 2 x 65534 = 0x1FFFC, whose word takes slots 65534 and 65535, the last two.
  if (address < kLowestNumberAddress || address > kHighestNumberAddress) {
    std::snprintf(line, sizeof line,
                  "ADDR 0x%X is outside 0x%X to 0x%X (the word at 0 is the reset word, and the "
                  "loader reaches slot 0x%X)",
                  static_cast<unsigned>(address), static_cast<unsigned>(kLowestNumberAddress),
                  static_cast<unsigned>(kHighestNumberAddress),
                  static_cast<unsigned>(kImageSlots - 1));
    *why = line;
    return false;
  }
  if (address % 4 != 0) {
    // Bits 0-15 would land in an odd slot, which the board keeps 8 bits of,
    // and bits 16-23 over the next word's lower half.
    std::snprintf(line, sizeof line,
                  "ADDR 0x%X is not a program word's byte address (a multiple of 4): the number "
                  "would start in the upper half of the word at 0x%X, which holds 8 bits",
                  static_cast<unsigned>(address), static_cast<unsigned>(address - 2));
    *why = line;
    return false;
  }
  return true;
}

bool ParseProgramNumber(const std::string &text, ProgramNumber *number, std::string *why) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    *why = "not ADDR:VALUE";
    return false;
  }
  const std::string address = text.substr(0, colon);
  const std::string value = text.substr(colon + 1);
  // Written straight into *number, so a later refusal leaves it partly filled.
  if (!ParseCNumber(address, &number->address)) {
    *why = "ADDR " + address + " is not a number (decimal, or 0x for hex)";
    return false;
  }
  if (!ParseCNumber(value, &number->value)) {
    *why = "VALUE " + value + " is not a number (decimal, or 0x for hex)";
    return false;
  }
  if (!CheckNumberAddress(number->address, why)) return false;
  char line[160];
  if (number->value > kLargestNumber) {
    std::snprintf(line, sizeof line, "VALUE 0x%X does not fit in a 24-bit program word",
                  static_cast<unsigned>(number->value));
    *why = line;
    return false;
  }
  return true;
}

void PlaceProgramNumber(const ProgramNumber &number, ProgramImage *image, SlotCount *count) {
  // Address 0x100 with value 0x123456 puts 0x3456 in slot 0x80 and 0x0012 in slot 0x81.
  const uint32_t slot = number.address / 2;
  image->slot[slot] = static_cast<uint16_t>(number.value & 0xFFFF);
  image->slot[slot + 1] = static_cast<uint16_t>((number.value >> 16) & 0xFF);
  // The count only grows: here to at least 0x82, one past the second slot.
  if (*count < slot + 2) *count = slot + 2;
}
