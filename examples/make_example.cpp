// Writes the example programs blink.hex and large.hex into a folder.
// The program words are synthetic (a fixed pseudo-random sequence, not
// runnable code); the same source always gives the same files.
//   make_example OUTDIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/hex_writer.h"

namespace {

// One program word of 24 bits at byte address 2 x slot, 4 file bytes.
struct Word {
  uint32_t byteAddress;
  uint32_t value;
};

uint32_t NextWord(uint32_t *state) {
  *state = *state * 1103515245u + 12345u;
  return (*state >> 4) & 0xFFFFFF;
}

// Words in ascending address order, four to a record; a type-04 record
// whenever the upper 16 bits of the byte address change.
std::string HexText(const std::vector<Word> &words) {
  std::string text;
  AppendExtendedAddressRecord(&text, 0);
  uint32_t upper = 0;
  size_t i = 0;
  while (i < words.size()) {
    const uint32_t start = words[i].byteAddress;
    uint8_t data[16];
    uint8_t count = 0;
    while (i < words.size() && count < sizeof data && words[i].byteAddress == start + count &&
           (words[i].byteAddress >> 16) == (start >> 16)) {
      const uint32_t v = words[i].value;
      data[count++] = static_cast<uint8_t>(v);
      data[count++] = static_cast<uint8_t>(v >> 8);
      data[count++] = static_cast<uint8_t>(v >> 16);
      data[count++] = 0;
      ++i;
    }
    AppendDataRecord(&text, &upper, start, data, count);
  }
  AppendEndRecord(&text);
  return text;
}

bool WriteHex(const std::string &path, const std::vector<Word> &words) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const std::string text = HexText(words);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "%s: write failed\n", path.c_str());
  return ok;
}

// A reset word (goto 0x0200) and two zero words, then `count` words of code
// from byte address `codeStart`.
std::vector<Word> Program(uint32_t codeStart, uint32_t count, uint32_t seed) {
  std::vector<Word> words = {{0x0000, 0x040200}, {0x0004, 0x000000}, {0x0008, 0x000000}};
  for (uint32_t k = 0; k < count; ++k) words.push_back({codeStart + 4 * k, NextWord(&seed)});
  return words;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example OUTDIR\n");
    return 2;
  }
  std::string dir = argv[1];
  // blink: 320 words of code at program address 0x0200 (byte address 0x0400).
  bool ok = WriteHex(dir + "/blink.hex", Program(0x0400, 320, 1));
  // large: 8192 words from byte address 0xC000 up to 0x14000, across 0x10000.
  ok = WriteHex(dir + "/large.hex", Program(0xC000, 8192, 2)) && ok;
  return ok ? 0 : 1;
}
