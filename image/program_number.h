// A number of the board's own (a serial number, an address, a calibration
// word) put into one program word of the image before it is written:
// HEXFLASH_NUMBER=ADDR:VALUE, or --number.
#pragma once

#include <cstdint>
#include <string>

#include "image/program_image.h"

struct ProgramNumber {
  uint32_t address = 0;  // the byte address as the HEX file gives it: 2 x slot
  uint32_t value = 0;    // at most 24 bits, a program word's width
};

// The word's address range: above the reset word at address 0 (slots 0 and
// 1), and the word's two slots within the loader's 16-bit slot addresses.
constexpr uint32_t kLowestNumberAddress = 4;
constexpr uint32_t kHighestNumberAddress = 2 * (kImageSlots - 2);
constexpr uint32_t kLargestNumber = 0xFFFFFF;

// ADDR is the byte address of a whole program word the board keeps: a
// multiple of 4 within the range above. False with the reason otherwise.
bool CheckNumberAddress(uint32_t address, std::string *why);

// "ADDR:VALUE", each in C notation (0x for hex, a leading 0 for octal). False
// with the reason when the text is not that, ADDR fails CheckNumberAddress,
// or VALUE does not fit in 24 bits.
bool ParseProgramNumber(const std::string &text, ProgramNumber *number, std::string *why);

// One unsigned number in C notation, the whole text and nothing else; false
// for a sign, blanks, a stray character or more than 32 bits.
bool ParseCNumber(const std::string &text, uint32_t *value);

// Writes the value into the word at the number's address, as the reader
// lays a word at that byte address out (bits 0-15 in the first slot, bits
// 16-23 in the next one's low byte), and widens *count to take it in.
void PlaceProgramNumber(const ProgramNumber &number, ProgramImage *image, SlotCount *count);
