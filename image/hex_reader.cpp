// Intel HEX text into a ProgramImage, word by word.
//
// The file is read in large chunks and split on whitespace here rather than
// through per-character stdio calls: a full image file is read in well under
// a millisecond. Each record is checked against its own length before any
// field is taken, so nothing past a word's end is ever read.
#include "image/hex_reader.h"

#include "driver/run_log.h"

#include <cstddef>
#include <cstring>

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

// The bodies of HexWord and HexWordLE, inlined into the record loop.
inline uint16_t WordAsWritten(const char *p) {
  return static_cast<uint16_t>((HexByte(p) << 8) | HexByte(p + 2));
}
inline uint16_t WordLowFirst(const char *p) {
  return static_cast<uint16_t>(HexByte(p) | (HexByte(p + 2) << 8));
}

void Refuse(const char *message) {
  std::printf("%s", message);
  std::fflush(stdout);
  RunLogError(message);
}

enum class Step { kNext, kEnd, kFail };

struct ReaderState {
  ProgramImage *image;
  uint32_t upper = 0;  // from the last extended linear address record
  int32_t count = 0;
};

Step StoreData(ReaderState *st, const char *word, size_t length, uint8_t byteCount,
               uint16_t address) {
  const size_t groups = byteCount / 4;
  if (9 + groups * 8 > length) {
    Refuse("Error:Illigal file format!!\n");
    return Step::kFail;
  }
  // Decoded and checked in one pass before anything is stored; a word of at
  // most 255 characters holds at most 30 groups.
  uint16_t pairs[2 * 30];
  uint8_t seen = 0;
  const char *g = word + 9;
  for (size_t i = 0; i < groups; ++i, g += 8) {
    uint8_t d[8];
    for (int k = 0; k < 8; ++k) {
      d[k] = Digit(g[k]);
      seen |= d[k];
    }
    // Bytes 0 and 1 (byte 0 low), then byte 2 alone; byte 3 is dropped.
    pairs[2 * i] = static_cast<uint16_t>((d[0] << 4) | d[1] | (d[2] << 12) | (d[3] << 8));
    pairs[2 * i + 1] = static_cast<uint16_t>((d[4] << 4) | d[5]);
  }
  if (seen & kNotHex) {
    Refuse("Error:Illigal file format!!\n");
    return Step::kFail;
  }
  // The file's byte address, halved: two file bytes to a slot.
  uint32_t x = ((st->upper << 16) | address) >> 1;
  for (size_t i = 0; i < groups && x < kImageSlots; ++i) {
    st->image->slot[x] = pairs[2 * i];
    if (x + 1 < kImageSlots) st->image->slot[x + 1] = pairs[2 * i + 1];
    x += 2;
    const int32_t reached = static_cast<int32_t>(x < kImageSlots ? x : kImageSlots);
    if (reached > st->count) st->count = reached;
  }
  return Step::kNext;
}

Step TakeRecord(ReaderState *st, const char *word, size_t length) {
  if (word[0] != ':' || length < 9 || !AllHex(word + 1, 8)) {
    Refuse("Error:Illigal file format!!\n");
    return Step::kFail;
  }
  const uint8_t byteCount = HexByte(word + 1);
  const uint16_t address = WordAsWritten(word + 3);
  const uint8_t type = HexByte(word + 7);
  switch (type) {
    case 0x00:
      return StoreData(st, word, length, byteCount, address);
    case 0x01:
      return Step::kEnd;
    case 0x04:
      if (length < 13 || !AllHex(word + 9, 4)) {
        Refuse("Error:Illigal file format!!\n");
        return Step::kFail;
      }
      st->upper = WordAsWritten(word + 9);
      return Step::kNext;
    case 0x02:
    case 0x03:
    case 0x05:
      return Step::kNext;
    default:
      Refuse("Error:unknown code\n");
      return Step::kFail;
  }
}

}  // namespace

uint16_t HexWord(const char **cursor) {
  const char *p = *cursor;
  *cursor = p + 4;
  return WordAsWritten(p);
}

uint16_t HexWordLE(const char **cursor) {
  const char *p = *cursor;
  *cursor = p + 4;
  return WordLowFirst(p);
}

int32_t ReadHexFile(ProgramImage *image, std::FILE *file) {
  ReaderState st;
  st.image = image;
  char chunk[kChunk];
  // A word cut by a chunk boundary is gathered here.
  char carry[kMaxWord];
  size_t carried = 0;

  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file);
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
        Refuse("Error:Illigal file format!!\n");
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
  Refuse("Error:missing end of file record\n");
  return kHexReadFailed;
}
