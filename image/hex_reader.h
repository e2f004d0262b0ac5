// Intel HEX text into a ProgramImage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/program_image.h"

// Byte addresses the image holds: slot F >> 1 for F below this.
constexpr uint32_t kImageBytes = 2 * kImageSlots;
// From here on a byte address is outside program memory (the configuration
// and other spaces of 24-bit parts), not merely beyond the loader's reach.
constexpr uint64_t kProgramSpaceEnd = 0x1000000;

// What the reader refused a file for; each kind has its own line on
// standard output (HexRefusalLine).
enum class HexRefusal {
  kNone,
  kIllegalFormat,  // a word that is no record
  kUnknownCode,    // a record type above 5
  kNoEndRecord,    // the file ended before its end record
};

// What a file read to its end record gave that was not written as given.
struct HexLosses {
  // Data at byte addresses from kImageBytes up to kProgramSpaceEnd - 1.
  uint32_t droppedBytes = 0;
  uint32_t droppedLow = 0, droppedHigh = 0;
  // Byte addresses that two or more records gave (the last one stays).
  uint32_t overlappingBytes = 0;
  uint32_t overlapLine = 0, overlapAddress = 0;  // where the first repeat was
  // Records whose checksum is wrong, missing or not hexadecimal.
  uint32_t checksumErrors = 0;
  uint32_t checksumLine = 0;   // of the first
  std::string checksumText;    // the first, in words

  // Records whose offset passed their 64 KiB segment's end (type 02 base):
  // legal, the rest wraps to the segment's start; told, never a loss.
  uint32_t wrappedRecords = 0;
  uint32_t wrapLine = 0, wrapSegment = 0, wrapOffset = 0;  // of the first

  bool Any() const { return droppedBytes + overlappingBytes + checksumErrors > 0; }
};

struct HexReadResult {
  HexRefusal refusal = HexRefusal::kNone;
  SlotCount count = 0;  // one past the highest slot stored, when accepted
  uint32_t dataBytes = 0;  // the data bytes of all data records, stored or not
  uint32_t line = 0;    // the file's line (1-based) the refusal names
  std::string reason;   // why, in words
  HexLosses losses;

  bool Accepted() const { return refusal == HexRefusal::kNone; }
};

// Reads the open text file into the image (already erased). Prints nothing:
// the caller tells the user what the result says. What was stored before a
// refusal stays in the image.
HexReadResult ReadHexFile(ProgramImage *image, std::FILE *file);

// Four hex characters at the cursor, as written (first two = high byte).
uint16_t HexWord(const char **cursor);
// Four hex characters at the cursor, first byte low.
uint16_t HexWordLE(const char **cursor);
