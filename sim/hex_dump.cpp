#include "sim/hex_dump.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kWordsPerRecord = 4;  // 16 data bytes

bool WordErased(const ProgramImage &memory, uint32_t word) {
  return memory.slot[2 * word] == 0xFFFF && memory.slot[2 * word + 1] == 0x00FF;
}

void AppendRecord(std::string *text, uint8_t type, uint16_t address,
                  const std::vector<uint8_t> &data) {
  uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  char field[16];
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                static_cast<unsigned>(address), static_cast<unsigned>(type));
  *text += field;
  for (uint8_t b : data) {
    std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(b));
    *text += field;
    sum += b;
  }
  std::snprintf(field, sizeof field, "%02X\n", static_cast<unsigned>((0x100 - (sum & 0xFF)) & 0xFF));
  *text += field;
}

}  // namespace

std::string HexDumpText(const ProgramImage &memory) {
  std::string text;
  uint32_t upper = 0;
  const uint32_t words = kImageSlots / 2;
  uint32_t w = 0;
  while (w < words) {
    if (WordErased(memory, w)) {
      ++w;
      continue;
    }
    uint32_t byteAddress = 4 * w;
    if ((byteAddress >> 16) != upper) {
      upper = byteAddress >> 16;
      AppendRecord(&text, 0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
    }
    // A record never crosses a 64 KiB boundary: its address has only 16 bits.
    std::vector<uint8_t> data;
    while (w < words && !WordErased(memory, w) && data.size() < 4 * kWordsPerRecord &&
           (4 * w) >> 16 == upper) {
      for (uint32_t s = 2 * w; s < 2 * w + 2; ++s) {
        data.push_back(static_cast<uint8_t>(memory.slot[s] & 0xFF));
        data.push_back(static_cast<uint8_t>(memory.slot[s] >> 8));
      }
      ++w;
    }
    AppendRecord(&text, 0x00, static_cast<uint16_t>(byteAddress & 0xFFFF), data);
  }
  AppendRecord(&text, 0x01, 0, {});
  return text;
}

bool WriteHexDump(const ProgramImage &memory, std::FILE *file) {
  const std::string text = HexDumpText(memory);
  const bool wrote = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && wrote;
}
