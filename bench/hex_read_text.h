// Intel HEX texts for the reader's benchmarks, written as a linker writes
// them: 16-byte data records with correct checksums and an extended linear
// address record at the start of each 64 KiB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline void AppendRecord(std::string *text, uint8_t type, uint16_t address, const uint8_t *data,
                         uint8_t count) {
  char field[16];
  uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
  std::snprintf(field, sizeof field, ":%02X%04X%02X", count, address, type);
  *text += field;
  for (uint8_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", data[i]);
    *text += field;
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  std::snprintf(field, sizeof field, "%02X\n", static_cast<uint8_t>(-sum) & 0xFF);
  *text += field;
}

// Program words of 24 bits (four file bytes each, the fourth zero) at byte
// addresses [0, endByte).
inline std::string ProgramHex(uint32_t endByte) {
  std::string text;
  uint32_t value = 0x12345u;
  for (uint32_t at = 0; at < endByte; at += 16) {
    if (at % 0x10000 == 0) {
      const uint8_t upper[2] = {static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16)};
      AppendRecord(&text, 0x04, 0, upper, 2);
    }
    uint8_t data[16];
    for (int word = 0; word < 4; ++word) {
      value = value * 1103515245u + 12345u;
      data[4 * word] = static_cast<uint8_t>(value >> 8);
      data[4 * word + 1] = static_cast<uint8_t>(value >> 16);
      data[4 * word + 2] = static_cast<uint8_t>(value >> 24);
      data[4 * word + 3] = 0;
    }
    AppendRecord(&text, 0x00, static_cast<uint16_t>(at & 0xFFFF), data, 16);
  }
  AppendRecord(&text, 0x01, 0, nullptr, 0);
  return text;
}

// Byte addresses 0 to 0x1FFFF: all 65536 slots.
inline std::string FullImageHex() { return ProgramHex(0x20000); }
// A small program: 256 bytes, 128 slots.
inline std::string SmallHex() { return ProgramHex(0x100); }
