// Intel HEX texts for the reader's benchmarks, written as a linker writes
// them: 16-byte data records with correct checksums and an extended linear
// address record at the start of each 64 KiB.
#pragma once

#include <cstdint>
#include <string>

#include "image/hex_writer.h"

// Program words of 24 bits (four file bytes each, the fourth zero) at byte
// addresses [0, endByte).
inline std::string ProgramHex(uint32_t endByte) {
  std::string text;
  AppendExtendedAddressRecord(&text, 0);
  uint32_t upper = 0;
  uint32_t value = 0x12345u;
  for (uint32_t at = 0; at < endByte; at += 16) {
    uint8_t data[16];
    for (int word = 0; word < 4; ++word) {
      value = value * 1103515245u + 12345u;
      data[4 * word] = static_cast<uint8_t>(value >> 8);
      data[4 * word + 1] = static_cast<uint8_t>(value >> 16);
      data[4 * word + 2] = static_cast<uint8_t>(value >> 24);
      data[4 * word + 3] = 0;
    }
    AppendDataRecord(&text, &upper, at, data, 16);
  }
  AppendEndRecord(&text);
  return text;
}

// Byte addresses 0 to 0x1FFFF: all 65536 slots.
inline std::string FullImageHex() { return ProgramHex(0x20000); }
// A small program: 256 bytes, 128 slots.
inline std::string SmallHex() { return ProgramHex(0x100); }
