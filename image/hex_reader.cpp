// Intel HEX text into a ProgramImage, word by word.
//
// The file is read in large chunks and split on whitespace here rather than
// through per-character stdio calls: a full image file is read in well under
// a millisecond. Each record is checked against its own length before any
// field is taken, so nothing past a word's end is ever read. A pipe is read a
// line at a time, so the reader returns at the end record without waiting
// for the writer to close.
#include "image/hex_reader.h"

#include <cstddef>
#include <cstring>

#include "base/console.h"
#include "image/text_chunks.h"

namespace {

constexpr size_t kMaxWord = 255;
constexpr size_t kChunk = 32768;
constexpr uint8_t kNotHex = 0x10;

constexpr uint8_t DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return kNotHex;
}

struct HexTable {
  uint8_t value[256];
  constexpr HexTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = DigitValue(static_cast<unsigned char>(c));
  }
};
constexpr HexTable kHex;

inline uint8_t Digit(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

// The whitespace that separates words: space, \t, \n, \v, \f, \r.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The end of the word starting at p: the first whitespace, or end. Eight
// bytes at a time while none of them is 0x20 or below (no whitespace can be
// among them), then byte by byte.
inline const char *WordEnd(const char *p, const char *end) {
  while (end - p >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if (((x - 0x2121212121212121ull) & ~x & 0x8080808080808080ull) != 0) break;
    p += 8;
  }
  while (p < end && !IsSpace(*p)) ++p;
  return p;
}

bool AllHex(const char *p, size_t n) {
  uint8_t seen = 0;
  for (size_t i = 0; i < n; ++i) seen |= Digit(p[i]);
  return (seen & kNotHex) == 0;
}

inline uint8_t HexByte(const char *p) {
  return static_cast<uint8_t>((Digit(p[0]) << 4) | Digit(p[1]));
}

}  // namespace

uint16_t HexWord(const char **cursor) {
  const char *p = *cursor;
  *cursor = p + 4;
  return static_cast<uint16_t>((HexByte(p) << 8) | HexByte(p + 2));
}

uint16_t HexWordLE(const char **cursor) {
  const char *p = *cursor;
  *cursor = p + 4;
  return static_cast<uint16_t>(HexByte(p) | (HexByte(p + 2) << 8));
}

namespace {

// Any word the reader cannot take apart as a record.
constexpr const char *kIllegalFormat = "Illigal file format!!";

enum class Step { kNext, kEnd, kFail };

struct ReaderState {
  ProgramImage *image;
  uint32_t upper = 0;  // from the last extended linear address record
  int32_t count = 0;
};

// Every data byte goes where its own byte address F says: slot F >> 1. In
// an even slot F & 1 picks the low or high byte and the other byte keeps its
// value; an odd slot takes only the byte with F & 1 = 0, as its low byte with
// a zero high byte (the fourth byte of each 4-byte program word is dropped).
// So a byte lands in the same place however the file is cut into records.
// The record is checked whole before anything of it is stored.
Step StoreData(ReaderState *st, const char *word, size_t length, uint8_t byteCount,
               uint16_t address) {
  if (9 + 2 * static_cast<size_t>(byteCount) > length ||
      !AllHex(word + 9, 2 * static_cast<size_t>(byteCount))) {
    FailLine("Error:", kIllegalFormat);
    return Step::kFail;
  }
  // 64 bits: an upper address of 0xFFFF plus a record near 0xFFFF passes 2^32.
  const uint64_t first = (static_cast<uint64_t>(st->upper) << 16) + address;
  const char *p = word + 9;
  for (uint32_t i = 0; i < byteCount; ++i, p += 2) {
    const uint64_t f = first + i;
    const uint64_t s = f >> 1;
    if (s >= kImageSlots) break;  // every later byte of the record is higher still
    uint16_t *slot = &st->image->slot[s];
    const uint16_t byte = HexByte(p);
    if ((s & 1) == 0) {
      *slot = (f & 1) == 0 ? static_cast<uint16_t>((*slot & 0xFF00) | byte)
                           : static_cast<uint16_t>((*slot & 0x00FF) | (byte << 8));
    } else if ((f & 1) == 0) {
      *slot = byte;
    } else {
      continue;  // F & 3 = 3: the byte above a program word's 24 bits
    }
    const int32_t reached = static_cast<int32_t>(s + 1);
    if (reached > st->count) st->count = reached;
  }
  return Step::kNext;
}

Step TakeRecord(ReaderState *st, const char *word, size_t length) {
  if (word[0] != ':' || length < 9 || !AllHex(word + 1, 8)) {
    FailLine("Error:", kIllegalFormat);
    return Step::kFail;
  }
  const uint8_t byteCount = HexByte(word + 1);
  const char *cursor = word + 3;
  const uint16_t address = HexWord(&cursor);
  const uint8_t type = HexByte(cursor);
  switch (type) {
    case 0x00:
      return StoreData(st, word, length, byteCount, address);
    case 0x01:
      return Step::kEnd;
    case 0x04:
      if (length < 13 || !AllHex(word + 9, 4)) {
        FailLine("Error:", kIllegalFormat);
        return Step::kFail;
      }
      cursor = word + 9;
      st->upper = HexWord(&cursor);
      return Step::kNext;
    case 0x02:
    case 0x03:
    case 0x05:
      return Step::kNext;
    default:
      FailLine("Error:", "unknown code");
      return Step::kFail;
  }
}

}  // namespace

int32_t ReadHexFile(ProgramImage *image, std::FILE *file) {
  ReaderState st;
  st.image = image;
  char chunk[kChunk];
  // A word cut by a chunk boundary is gathered here.
  char carry[kMaxWord];
  size_t carried = 0;

  for (;;) {
    const size_t got = ReadTextChunk(file, chunk, sizeof chunk);
    // A read error ends the input like the end of the file does: without an
    // end record the file is refused below.
    if (got == 0) break;
    const char *p = chunk;
    const char *const end = chunk + got;
    while (p < end) {
      if (carried == 0) {
        while (p < end && IsSpace(*p)) ++p;
        if (p == end) break;
      }
      const char *start = p;
      p = WordEnd(p, end);
      const size_t n = static_cast<size_t>(p - start);
      if (carried + n > kMaxWord) {
        // Refused as soon as it is too long: a huge one-line file is not
        // read to its end.
        FailLine("Error:", kIllegalFormat);
        return kHexReadFailed;
      }
      if (p == end) {  // the word may go on in the next chunk
        for (size_t i = 0; i < n; ++i) carry[carried + i] = start[i];
        carried += n;
        break;
      }
      Step step;
      if (carried == 0) {
        step = TakeRecord(&st, start, n);
      } else {
        for (size_t i = 0; i < n; ++i) carry[carried + i] = start[i];
        step = TakeRecord(&st, carry, carried + n);
        carried = 0;
      }
      if (step == Step::kEnd) return st.count;
      if (step == Step::kFail) return kHexReadFailed;
    }
  }
  if (carried > 0) {
    const Step step = TakeRecord(&st, carry, carried);
    if (step == Step::kEnd) return st.count;
    if (step == Step::kFail) return kHexReadFailed;
  }
  FailLine("Error:", "missing end of file record");
  return kHexReadFailed;
}
