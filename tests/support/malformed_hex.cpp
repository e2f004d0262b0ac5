#include "tests/support/malformed_hex.h"

#include <cstdint>

namespace {

std::string Garbage(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char &b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

}  // namespace

const std::vector<MalformedHex> &MalformedHexFiles() {
  static const std::string illegal = "Error:Illigal file format!!\n";
  static const std::string noEnd = "Error:missing end of file record\n";
  static const std::string unknown = "Error:unknown code\n";
  static const std::vector<MalformedHex> files = {
      {"empty file", "", noEnd},
      {"blanks only", " \n\t\r\n", noEnd},
      {"no end record", ":0400000001020304F2\n", noEnd},
      {"no start mark", "xyz\n:00000001FF\n", illegal},
      {"start mark later in the word", "0:00000001FF\n", illegal},
      {"word of 8 characters", ":0000000\n:00000001FF\n", illegal},
      {"non-hex byte count", ":0G000001FF\n", illegal},
      {"non-hex address", ":00000X01FF\n", illegal},
      {"non-hex type", ":0000000zFF\n", illegal},
      {"non-hex data", ":04000000010X0304F2\n:00000001FF\n", illegal},
      {"non-hex byte after the last whole word", ":06000000AABBCCDDEEXX\n:00000001FF\n", illegal},
      {"non-hex upper address", ":02000004000XF9\n:00000001FF\n", illegal},
      {"data group cut by the word's end", ":04000000010203\n:00000001FF\n", illegal},
      {"data cut short of a long count", ":10000000010203\n:00000001FF\n", illegal},
      {"6-byte record holding 5 bytes", ":06000000AABBCCDDEE\n:00000001FF\n", illegal},
      {"1-byte record holding no byte", ":01000000\n:00000001FF\n", illegal},
      {"data group continued after a blank", ":04000000 01020304F2\n:00000001FF\n", illegal},
      {"byte count beyond any word", ":7C000000" + std::string(240, '0') + "\n:00000001FF\n",
       illegal},
      {"short extended address", ":02000004\n:00000001FF\n", illegal},
      {"extended address record of 12 characters", ":02000004000\n:00000001FF\n", illegal},
      {"word of 256 characters", ":00000001" + std::string(247, 'F') + "\n", illegal},
      {"type 6", ":00000006FA\n:00000001FF\n", unknown},
      {"type 0x0a in lower case", ":0000000aF6\n:00000001FF\n", unknown},
      {"type 0xFF", ":000000FF01\n:00000001FF\n", unknown},
      {"bad record after good ones", ":0400000001020304F2\n:0000000\n:00000001FF\n", illegal},
      {"binary garbage", "\x7f" "ELF" + Garbage(4096, 1), illegal},
      {"binary after a start mark", ":" + Garbage(4096, 2), illegal},
      {"NUL bytes", std::string(64, '\0'), illegal},
  };
  return files;
}
