// Intel HEX text into a ProgramImage, word by word.
//
// The file is read in large chunks and split on whitespace here rather than
// through per-character stdio calls: a full image file is read in about a
// millisecond. Each record is checked against its own length before any
// field is taken, so nothing past a word's end is ever read. A pipe is read a
// line at a time, so the reader returns at the end record without waiting
// for the writer to close. Lines and columns are counted as the words go by,
// so a refusal can name where it is.
#include "image/hex_reader.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/characters.h"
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

// The index of the first character that is not a hex digit, or n.
size_t FirstNonHex(const char *p, size_t n) {
  uint8_t seen = 0;
  for (size_t i = 0; i < n; ++i) seen |= Digit(p[i]);
  if ((seen & kNotHex) == 0) return n;
  size_t i = 0;
  while (Digit(p[i]) != kNotHex) ++i;
  return i;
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

// How far an over-long word is followed to say how long it is; a line that
// never ends (a pipe) is not waited for past this.
constexpr size_t kLongWordShown = 65536;

enum class Step { kNext, kEnd, kFail };

struct Reader {
  ProgramImage *image;
  HexReadResult *result;
  uint64_t base = 0;  // byte address base from the last 02 or 04 record
  bool segmented = false;  // that was an 02: record offsets wrap within 64 KiB
  uint32_t line = 1, column = 1;          // of the next character
  uint32_t wordLine = 1, wordColumn = 1;  // where the word under way began
  bool firstWord = true;
  // One bit per byte address: stored so far, and given again later. Zeroed
  // a page at a time when first touched: a small file reads in microseconds,
  // and clearing all 32 KiB would double that.
  uint64_t given[kImageBytes / 64];
  uint64_t repeated[kImageBytes / 64];
  uint32_t pagesZeroed = 0;  // bit k: words 64k to 64k + 63 of both
};

constexpr size_t kPageWords = kImageBytes / 64 / 32;

void TouchPage(Reader *r, uint64_t word) {
  const uint32_t page = static_cast<uint32_t>(word / kPageWords);
  if ((r->pagesZeroed & (1u << page)) != 0) return;
  std::memset(r->given + page * kPageWords, 0, kPageWords * sizeof r->given[0]);
  std::memset(r->repeated + page * kPageWords, 0, kPageWords * sizeof r->repeated[0]);
  r->pagesZeroed |= 1u << page;
}

Step Refuse(Reader *r, HexRefusal kind, const char *reason) {
  r->result->refusal = kind;
  r->result->line = r->wordLine;
  r->result->reason = reason;
  return Step::kFail;
}

Step NotHex(Reader *r, const char *word, size_t at) {
  const unsigned char c = static_cast<unsigned char>(word[at]);
  const unsigned column = r->wordColumn + static_cast<unsigned>(at);
  char reason[80];
  if (c > 0x20 && c < 0x7F) {
    std::snprintf(reason, sizeof reason, "'%c' at column %u is not a hexadecimal digit", c, column);
  } else {
    std::snprintf(reason, sizeof reason, "byte 0x%02X at column %u is not a hexadecimal digit",
                  static_cast<unsigned>(c), column);
  }
  return Refuse(r, HexRefusal::kIllegalFormat, reason);
}

// A first word that is no record often shows what the file is instead.
Step NoStartMark(Reader *r, const char *word, size_t length) {
  const char *hint = nullptr;
  if (r->firstWord) {
    bool binary = false;
    for (size_t i = 0; i < length && i < 64; ++i) {
      const unsigned char c = static_cast<unsigned char>(word[i]);
      if (c < 0x20 || c >= 0x7F) binary = true;
    }
    if (length >= 4 && std::memcmp(word, "\x7f" "ELF", 4) == 0) {
      hint = "an ELF file; hexflash reads Intel HEX, e.g. objcopy -O ihex";
    } else if (length >= 2 && word[0] == 'S' && word[1] >= '0' && word[1] <= '9' && !binary) {
      hint = "an S-record file; hexflash reads Intel HEX, e.g. objcopy -I srec -O ihex";
    } else if (binary) {
      hint = "binary data; hexflash reads Intel HEX, e.g. objcopy -I binary -O ihex";
    }
  }
  char reason[160];
  std::snprintf(reason, sizeof reason, "does not start with ':'%s%s%s", hint ? " (" : "",
                hint ? hint : "", hint ? ")" : "");
  return Refuse(r, HexRefusal::kIllegalFormat, reason);
}

Step Announced(Reader *r, uint8_t byteCount, size_t length) {
  char reason[80];
  std::snprintf(reason, sizeof reason, "the record announces %u data bytes but holds %u",
                static_cast<unsigned>(byteCount), static_cast<unsigned>((length - 9) / 2));
  return Refuse(r, HexRefusal::kIllegalFormat, reason);
}

// The record stays stored whatever its checksum says (hand-edited files
// are accepted); the first bad one is named, the others counted.
// dataSum: the data bytes' sum when the caller has taken them already.
void CheckSum(Reader *r, const char *word, size_t length, uint8_t byteCount,
              const unsigned *dataSum = nullptr) {
  const size_t dataEnd = 9 + 2 * static_cast<size_t>(byteCount);
  const bool dataWhole =
      dataSum != nullptr ||
      (dataEnd <= length && FirstNonHex(word + 9, dataEnd - 9) == dataEnd - 9);
  unsigned sum = 0;
  if (dataWhole) {
    for (size_t at = 1; at < 9; at += 2) sum += HexByte(word + at);
    if (dataSum != nullptr) {
      sum += *dataSum;
    } else {
      for (size_t at = 9; at < dataEnd; at += 2) sum += HexByte(word + at);
    }
  }
  const unsigned wanted = (0x100 - (sum & 0xFF)) & 0xFF;
  char text[96];
  if (!dataWhole) {
    std::snprintf(text, sizeof text, "the checksum cannot be checked, the record's data is %s",
                  dataEnd > length ? "cut short" : "not hexadecimal");
  } else if (dataEnd + 2 > length) {
    std::snprintf(text, sizeof text, "no checksum, the record's bytes give 0x%02X", wanted);
  } else if (FirstNonHex(word + dataEnd, 2) != 2) {
    std::snprintf(text, sizeof text,
                  "the checksum is not hexadecimal, the record's bytes give 0x%02X", wanted);
  } else if (HexByte(word + dataEnd) != wanted) {
    std::snprintf(text, sizeof text, "checksum 0x%02X, the record's bytes give 0x%02X",
                  static_cast<unsigned>(HexByte(word + dataEnd)), wanted);
  } else {
    return;
  }
  HexLosses &losses = r->result->losses;
  if (losses.checksumErrors++ == 0) {
    losses.checksumLine = r->wordLine;
    losses.checksumText = text;
  }
}

// Every data byte goes where its own byte address F says: slot F >> 1. In
// an even slot F & 1 picks the low or high byte and the other byte keeps its
// value; an odd slot takes only the byte with F & 1 = 0, as its low byte with
// a zero high byte (the fourth byte of each 4-byte program word is dropped).
// So a byte lands in the same place however the file is cut into records.
// The record is checked whole before anything of it is stored.
Step StoreData(Reader *r, const char *word, size_t length, uint8_t byteCount,
               uint16_t address) {
  const size_t digits = 2 * static_cast<size_t>(byteCount);
  if (9 + digits > length) return Announced(r, byteCount, length);
  const size_t bad = FirstNonHex(word + 9, digits);
  if (bad < digits) return NotHex(r, word, 9 + bad);
  HexLosses &losses = r->result->losses;
  // Under a segment base the offset wraps within the segment, as Intel
  // defines it; under a linear one the bytes run on into the next 64 KiB.
  const bool wraps = r->segmented && uint32_t{address} + byteCount > 0x10000u;
  if (wraps && losses.wrappedRecords++ == 0) {
    losses.wrapLine = r->wordLine;
    losses.wrapSegment = static_cast<uint32_t>(r->base >> 4);
    losses.wrapOffset = address;
  }
  // 64 bits: a base of 0xFFFF0000 plus a record near 0xFFFF passes 2^32.
  const uint64_t first = r->base + address;
  const uint64_t wrapAt = wraps ? r->base + 0x10000u : UINT64_MAX;
  const char *p = word + 9;
  unsigned sum = 0;
  r->result->dataBytes += byteCount;
  for (uint32_t i = 0; i < byteCount; ++i, p += 2) {
    uint64_t f = first + i;
    if (f >= wrapAt) f -= 0x10000u;
    const uint16_t byte = HexByte(p);
    sum += byte;
    if (f >= kImageBytes) {
      if (f < kProgramSpaceEnd) {
        if (losses.droppedBytes++ == 0 || f < losses.droppedLow) {
          losses.droppedLow = static_cast<uint32_t>(f);
        }
        if (f > losses.droppedHigh) losses.droppedHigh = static_cast<uint32_t>(f);
      }
      continue;
    }
    const uint64_t s = f >> 1;
    uint16_t *slot = &r->image->slot[s];
    if ((s & 1) == 0) {
      *slot = (f & 1) == 0 ? static_cast<uint16_t>((*slot & 0xFF00) | byte)
                           : static_cast<uint16_t>((*slot & 0x00FF) | (byte << 8));
    } else if ((f & 1) == 0) {
      *slot = byte;
    } else {
      continue;  // F & 3 = 3: the byte above a program word's 24 bits
    }
    const uint64_t bit = uint64_t{1} << (f & 63);
    TouchPage(r, f >> 6);
    uint64_t &given = r->given[f >> 6];
    if ((given & bit) == 0) {
      given |= bit;
    } else if ((r->repeated[f >> 6] & bit) == 0) {
      r->repeated[f >> 6] |= bit;
      if (losses.overlappingBytes++ == 0) {
        losses.overlapLine = r->wordLine;
        losses.overlapAddress = static_cast<uint32_t>(f);
      }
    }
    const SlotCount reached = static_cast<SlotCount>(s + 1);
    if (reached > r->result->count) r->result->count = reached;
  }
  CheckSum(r, word, length, byteCount, &sum);
  return Step::kNext;
}

// Types 02 (segment: value x 16) and 04 (linear: value x 65536) each set
// the base that the other set before.
Step SetBase(Reader *r, const char *word, size_t length, uint8_t byteCount, uint8_t type) {
  if (length < 13) {
    if (byteCount > (length - 9) / 2) return Announced(r, byteCount, length);
    char reason[80];
    std::snprintf(reason, sizeof reason, "an address record needs 2 data bytes, this one holds %u",
                  static_cast<unsigned>((length - 9) / 2));
    return Refuse(r, HexRefusal::kIllegalFormat, reason);
  }
  const size_t bad = FirstNonHex(word + 9, 4);
  if (bad < 4) return NotHex(r, word, 9 + bad);
  const char *cursor = word + 9;
  const uint64_t value = HexWord(&cursor);
  r->base = type == 0x02 ? value << 4 : value << 16;
  r->segmented = type == 0x02;
  CheckSum(r, word, length, byteCount);
  return Step::kNext;
}

Step TakeRecord(Reader *r, const char *word, size_t length) {
  if (word[0] != ':') return NoStartMark(r, word, length);
  const size_t head = length < 9 ? length : 9;
  const size_t bad = FirstNonHex(word + 1, head - 1);
  if (bad < head - 1) return NotHex(r, word, 1 + bad);
  if (length < 9) {
    char reason[96];
    std::snprintf(reason, sizeof reason,
                  "the record is %u characters, too short for its byte count, address and type",
                  static_cast<unsigned>(length));
    return Refuse(r, HexRefusal::kIllegalFormat, reason);
  }
  const uint8_t byteCount = HexByte(word + 1);
  const char *cursor = word + 3;
  const uint16_t address = HexWord(&cursor);
  const uint8_t type = HexByte(cursor);
  switch (type) {
    case 0x00:
      return StoreData(r, word, length, byteCount, address);
    case 0x01:
      CheckSum(r, word, length, byteCount);
      return Step::kEnd;
    case 0x02:
    case 0x04:
      return SetBase(r, word, length, byteCount, type);
    case 0x03:
    case 0x05:
      CheckSum(r, word, length, byteCount);
      return Step::kNext;
    default: {
      char reason[64];
      std::snprintf(reason, sizeof reason, "record type 0x%02X is not an Intel HEX record type",
                    static_cast<unsigned>(type));
      return Refuse(r, HexRefusal::kUnknownCode, reason);
    }
  }
}

// A word past 255 characters: refused at once when it is no record at all,
// else followed (up to kLongWordShown) to say how long it is.
Step TooLong(Reader *r, std::FILE *file, const char *head, size_t headLength, size_t length,
             bool ended, char *chunk) {
  if (head[0] != ':') return NoStartMark(r, head, headLength);
  while (!ended && length <= kLongWordShown) {
    const size_t got = ReadTextChunk(file, chunk, kChunk);
    if (got == 0) break;
    const char *end = WordEnd(chunk, chunk + got);
    length += static_cast<size_t>(end - chunk);
    ended = end != chunk + got;
  }
  char reason[80];
  if (length > kLongWordShown) {
    std::snprintf(reason, sizeof reason, "the record is more than %u characters, longer than %u",
                  static_cast<unsigned>(kLongWordShown), static_cast<unsigned>(kMaxWord));
  } else {
    std::snprintf(reason, sizeof reason, "the record is %u characters, longer than %u",
                  static_cast<unsigned>(length), static_cast<unsigned>(kMaxWord));
  }
  return Refuse(r, HexRefusal::kIllegalFormat, reason);
}

}  // namespace

HexReadResult ReadHexFile(ProgramImage *image, std::FILE *file) {
  HexReadResult result;
  Reader r;
  r.image = image;
  r.result = &result;
  char chunk[kChunk];
  // A word cut by a chunk boundary is gathered here.
  char carry[kMaxWord];
  size_t carried = 0;
  int readError = 0;
  bool afterCR = false;  // the last character read was a CR

  for (;;) {
    const size_t got = ReadTextChunk(file, chunk, sizeof chunk);
    // A read error ends the input like the end of the file does: without an
    // end record the file is refused below.
    if (got == 0) {
      if (std::ferror(file)) readError = errno;
      break;
    }
    const char *p = chunk;
    const char *const end = chunk + got;
    while (p < end) {
      if (carried == 0) {
        // CR, LF and CRLF each end one line: an LF ends none of its own
        // right after a CR.
        for (; p < end && IsSpace(*p); ++p) {
          const char c = *p;
          if (c == '\n' || c == '\r') {
            if (c == '\r' || !afterCR) {
              ++r.line;
              r.column = 1;
            }
            afterCR = c == '\r';
          } else {
            ++r.column;
            afterCR = false;
          }
        }
        if (p == end) break;
        r.wordLine = r.line;
        r.wordColumn = r.column;
      }
      const char *start = p;
      p = WordEnd(p, end);
      const size_t n = static_cast<size_t>(p - start);
      r.column += static_cast<uint32_t>(n);
      afterCR = false;
      if (carried + n > kMaxWord) {
        // Refused as soon as it is too long: a huge one-line file is not
        // read to its end.
        const char *head = carried > 0 ? carry : start;
        const size_t headLength = carried > 0 ? carried : n;
        TooLong(&r, file, head, headLength, carried + n, p != end, chunk);
        return result;
      }
      if (p == end) {  // the word may go on in the next chunk
        for (size_t i = 0; i < n; ++i) carry[carried + i] = start[i];
        carried += n;
        break;
      }
      Step step;
      if (carried == 0) {
        step = TakeRecord(&r, start, n);
      } else {
        for (size_t i = 0; i < n; ++i) carry[carried + i] = start[i];
        step = TakeRecord(&r, carry, carried + n);
        carried = 0;
      }
      r.firstWord = false;
      if (step != Step::kNext) return result;
    }
  }
  if (carried > 0) {
    const Step step = TakeRecord(&r, carry, carried);
    if (step != Step::kNext) return result;
  }
  // The last line that holds anything: a final line break starts no line.
  r.wordLine = r.column == 1 && r.line > 1 ? r.line - 1 : r.line;
  if (readError != 0) {
    const std::string reason =
        std::string("the file could not be read to its end (") + std::strerror(readError) + ")";
    Refuse(&r, HexRefusal::kNoEndRecord, reason.c_str());
  } else {
    Refuse(&r, HexRefusal::kNoEndRecord, "the file ends without an end record (:00000001FF)");
  }
  return result;
}
