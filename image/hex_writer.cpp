/*
 * Builds Intel HEX text by appending to the caller's string. ImageAsHex cuts the image into runs
 * of eight slots, skips erased runs and hands the others on as data records, with an address
 * record put in front when the upper 16 bits change. Every record ends up in AppendHexRecord,
 * which formats it and adds the checksum.
 */
#include "image/hex_writer.h"

#include <cstdio>

void AppendHexRecord(std::string *text, uint8_t type, uint16_t address, const uint8_t *data,
                     uint8_t count) {
  char field[16];
  // The sum covers each byte of the record, count, address and type included. For the end record
  // it is 1, so the checksum is 0xFF and the text :00000001FF.
  uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(count),
                static_cast<unsigned>(address), static_cast<unsigned>(type));
  *text += field;
  for (uint8_t i = 0; i < count; ++i) {
    std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(data[i]));
    *text += field;
    sum += data[i];
  }
  // The outer mask matters when the sum's low byte is 0: 0x100 would print as three digits.
  std::snprintf(field, sizeof field, "%02X\n", static_cast<unsigned>((0x100 - (sum & 0xFF)) & 0xFF));
  *text += field;
}

void AppendExtendedAddressRecord(std::string *text, uint16_t upper) {
  const uint8_t data[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper & 0xFF)};
  AppendHexRecord(text, 0x04, 0, data, 2);
}

void AppendDataRecord(std::string *text, uint32_t *upper, uint32_t byteAddress,
                      const uint8_t *data, uint8_t count) {
  // A 32-bit address shifted by 16 is at most 0xFFFF, so a start value of 0xFFFFFFFF never matches
  // and forces an address record even for upper 0.
  if ((byteAddress >> 16) != *upper) {
    *upper = byteAddress >> 16;
    AppendExtendedAddressRecord(text, static_cast<uint16_t>(*upper));
  }
  AppendHexRecord(text, 0x00, static_cast<uint16_t>(byteAddress & 0xFFFF), data, count);
}

void AppendEndRecord(std::string *text) { AppendHexRecord(text, 0x01, 0, nullptr, 0); }

namespace {

constexpr uint32_t kRecordSlots = 8;  // 16 bytes, four program words

bool AllErased(const ProgramImage &image, uint32_t first, uint32_t end) {
  for (uint32_t s = first; s < end; ++s) {
    if (image.slot[s] != ErasedSlot(s)) return false;
  }
  return true;
}

}  // namespace

ImageHexText ImageAsHex(const ProgramImage &image, uint32_t slots) {
  ImageHexText out;
  if (slots > kImageSlots) slots = kImageSlots;
  // No upper address written yet: the first data record gets its own.
  uint32_t upper = 0xFFFFFFFFu;
  for (uint32_t first = 0; first < slots; first += kRecordSlots) {
    const uint32_t end = first + kRecordSlots < slots ? first + kRecordSlots : slots;
    if (AllErased(image, first, end)) continue;
    uint8_t data[2 * kRecordSlots];
    uint8_t count = 0;
    for (uint32_t s = first; s < end; ++s) {
      const uint16_t value = image.slot[s];
      data[count++] = static_cast<uint8_t>(value & 0xFF);
      // An odd slot's high byte would be a word's fourth byte, which the
      // reader drops.
      if (s % 2 == 1 && (value >> 8) != 0) {
        if (out.lostHighBytes++ == 0) out.firstLostSlot = s;
        data[count++] = 0;
      } else {
        data[count++] = static_cast<uint8_t>(value >> 8);
      }
    }
    // Runs start at multiples of 16 bytes, so no record crosses a 64 KiB boundary; slot 0x8000
    // gives byte address 0x10000 and a new address record.
    AppendDataRecord(&out.text, &upper, 2 * first, data, count);
  }
  AppendEndRecord(&out.text);
  return out;
}
