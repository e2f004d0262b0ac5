// The slots a HEX file names, read here without the tool's reader, so a
// test that compares them does not inherit the reader's mistakes.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/program_image.h"

// Slots as the usual Intel HEX layout gives them, read here without the
// tool's reader: each 4-byte word at byte address b fills slots b/2 (bytes 0
// and 1) and b/2 + 1 (byte 2). Unnamed slots hold the erased pattern.
inline std::vector<uint16_t> SlotsOf(const std::string &hexText) {
  std::vector<uint16_t> slots(65536);
  for (uint32_t a = 0; a < slots.size(); ++a) slots[a] = ErasedSlot(a);
  std::map<uint32_t, uint8_t> bytes;
  std::istringstream lines(hexText);
  std::string line;
  uint32_t upper = 0;
  while (lines >> line) {
    auto byteAt = [&](size_t i) {
      return static_cast<uint32_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
    };
    uint32_t count = byteAt(0);
    uint32_t address = (byteAt(1) << 8) | byteAt(2);
    uint32_t type = byteAt(3);
    if (type == 0x04) upper = (byteAt(4) << 8) | byteAt(5);
    if (type != 0x00) continue;
    for (uint32_t i = 0; i < count; ++i) bytes[(upper << 16) + address + i] = static_cast<uint8_t>(byteAt(4 + i));
  }
  for (const auto &b : bytes) {
    uint32_t word = b.first / 4;
    uint32_t part = b.first % 4;
    if (part == 3 || 2 * word + 1 >= slots.size()) continue;
    uint16_t &slot = slots[2 * word + (part == 2 ? 1 : 0)];
    if (part == 0) slot = static_cast<uint16_t>((slot & 0xFF00) | b.second);
    if (part == 1) slot = static_cast<uint16_t>((slot & 0x00FF) | (b.second << 8));
    if (part == 2) slot = b.second;
  }
  return slots;
}
