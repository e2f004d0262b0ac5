// Intel HEX text as the usual slot layout gives it, read here without the
// tool's reader, so a test can compare what a board holds with what a file
// says: each 4-byte word at byte address b fills slots b/2 (bytes 0 and 1)
// and b/2 + 1 (byte 2); the fourth byte and everything from 0x20000 on are
// left out. Type 04 and 02 records set the base (value x 65536, value x 16).
// Unnamed slots hold the erased pattern.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/program_image.h"

inline std::vector<uint16_t> SlotsOf(const std::string &hexText) {
  std::vector<uint16_t> slots(kImageSlots);
  for (uint32_t a = 0; a < slots.size(); ++a) slots[a] = ErasedSlot(a);
  std::map<uint64_t, uint8_t> bytes;
  std::istringstream lines(hexText);
  std::string line;
  uint64_t base = 0;
  while (lines >> line) {
    auto byteAt = [&](size_t i) {
      return static_cast<uint32_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
    };
    const uint32_t count = byteAt(0);
    const uint32_t address = (byteAt(1) << 8) | byteAt(2);
    const uint32_t type = byteAt(3);
    if (type == 0x04) base = static_cast<uint64_t>((byteAt(4) << 8) | byteAt(5)) << 16;
    if (type == 0x02) base = static_cast<uint64_t>((byteAt(4) << 8) | byteAt(5)) << 4;
    if (type != 0x00) continue;
    for (uint32_t i = 0; i < count; ++i) bytes[base + address + i] = static_cast<uint8_t>(byteAt(4 + i));
  }
  for (const auto &b : bytes) {
    const uint64_t word = b.first / 4;
    const uint64_t part = b.first % 4;
    if (part == 3 || 2 * word + 1 >= slots.size()) continue;
    uint16_t &slot = slots[2 * word + (part == 2 ? 1 : 0)];
    if (part == 0) slot = static_cast<uint16_t>((slot & 0xFF00) | b.second);
    if (part == 1) slot = static_cast<uint16_t>((slot & 0x00FF) | (b.second << 8));
    if (part == 2) slot = b.second;
  }
  return slots;
}

// The byte that slots hold for byte address f (below 0x20000, f % 4 != 3).
inline uint8_t ByteAt(const std::vector<uint16_t> &slots, uint32_t f) {
  const uint16_t slot = slots[f >> 1];
  return static_cast<uint8_t>((f & 1) != 0 ? slot >> 8 : slot);
}
