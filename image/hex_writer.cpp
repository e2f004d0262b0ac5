#include "image/hex_writer.h"

#include <cstdio>

void AppendHexRecord(std::string *text, uint8_t type, uint16_t address, const uint8_t *data,
                     uint8_t count) {
  char field[16];
  uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count),
                static_cast<unsigned>(address), static_cast<unsigned>(type));
  *text += field;
  for (uint8_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(data[i]));
    *text += field;
    sum += data[i];
  }
  std::snprintf(field, sizeof field, "%02X\n", static_cast<unsigned>((0x100 - (sum & 0xFF)) & 0xFF));
  *text += field;
}

void AppendExtendedAddressRecord(std::string *text, uint16_t upper) {
  const uint8_t data[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper & 0xFF)};
  AppendHexRecord(text, 0x04, 0, data, 2);
}

void AppendDataRecord(std::string *text, uint32_t *upper, uint32_t byteAddress,
                      const uint8_t *data, uint8_t count) {
  if ((byteAddress >> 16) != *upper) {
    *upper = byteAddress >> 16;
    AppendExtendedAddressRecord(text, static_cast<uint16_t>(*upper));
  }
  AppendHexRecord(text, 0x00, static_cast<uint16_t>(byteAddress & 0xFFFF), data, count);
}

void AppendEndRecord(std::string *text) { AppendHexRecord(text, 0x01, 0, nullptr, 0); }
