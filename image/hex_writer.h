// Intel HEX records as text: upper-case hex digits, the checksum that makes
// the record's bytes sum to zero, and "\n" after each record.
#pragma once

#include <cstdint>
#include <string>

#include "image/program_image.h"

// One record of any type.
void AppendHexRecord(std::string *text, uint8_t type, uint16_t address, const uint8_t *data,
                     uint8_t count);

// Type 04: the upper 16 bits of the byte address of the data records after it.
void AppendExtendedAddressRecord(std::string *text, uint16_t upper);

// Type 00 at a 32-bit byte address, after a type-04 record when the
// address's upper 16 bits differ from *upper (which then holds them). The
// data must not cross a 64 KiB boundary: a record's own address has 16 bits.
void AppendDataRecord(std::string *text, uint32_t *upper, uint32_t byteAddress,
                      const uint8_t *data, uint8_t count);

// Type 01, the last record of a file.
void AppendEndRecord(std::string *text);

// The first `slots` slots of an image as a program file the reader takes
// back slot for slot: a type-04 record opening each 64 KiB of byte
// addresses, data records of 16 bytes (four words of slots 2k, 2k+1 as
// bytes 0-7, 8-15, 16-23 and 0x00, at byte address 2 x slot), the records
// whose slots are all erased left out, and the end record.
struct ImageHexText {
  std::string text;
  // Odd slots with a non-zero high byte: the layout has no room for it, so
  // those bits are not in the text.
  uint32_t lostHighBytes = 0;
  uint32_t firstLostSlot = 0;
};
ImageHexText ImageAsHex(const ProgramImage &image, uint32_t slots);
