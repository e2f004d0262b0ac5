/*
 * Turns board memory into Intel HEX records by skipping erased words and gathering runs of written
 * ones, then ends the text with the end record.
 */
#include "sim/hex_dump.h"

#include <cstdint>
#include <cstdio>

#include "image/hex_writer.h"

namespace {

constexpr uint32_t kWordsPerRecord = 4;  // 16 data bytes

bool WordErased(const ProgramImage &memory, uint32_t word) {
  return memory.slot[2 * word] == ErasedSlot(2 * word) &&
         memory.slot[2 * word + 1] == ErasedSlot(2 * word + 1);
}

}  // namespace

std::string HexDumpText(const ProgramImage &memory) {
  std::string text;
  // Carried from record to record so AppendDataRecord can tell when the upper address changes.
  uint32_t upper = 0;
  const uint32_t words = kImageSlots / 2;
  uint32_t w = 0;
  while (w < words) {
    if (WordErased(memory, w)) {
      ++w;
      continue;
    }
    const uint32_t byteAddress = 4 * w;
    // A record never crosses a 64 KiB boundary: its address has only 16 bits.
    uint8_t data[4 * kWordsPerRecord];
    uint8_t count = 0;
    // Whole words are added, so count steps 0, 4, 8, 12, 16 and cannot overrun data. A run
    // starting at 0xFFFC stops after one word, because the next is at 0x10000.
    while (w < words && !WordErased(memory, w) && count < sizeof data &&
           (4 * w) >> 16 == byteAddress >> 16) {
      for (uint32_t s = 2 * w; s < 2 * w + 2; ++s) {
        data[count++] = static_cast<uint8_t>(memory.slot[s] & 0xFF);
        data[count++] = static_cast<uint8_t>(memory.slot[s] >> 8);
      }
      ++w;
    }
    AppendDataRecord(&text, &upper, byteAddress, data, count);
  }
  AppendEndRecord(&text);
  return text;
}

bool WriteHexDump(const ProgramImage &memory, std::FILE *file) {
  const std::string text = HexDumpText(memory);
  const bool wrote = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closes even after a short write; buffered data may fail only here.
  return std::fclose(file) == 0 && wrote;
}
