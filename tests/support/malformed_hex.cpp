/*
 * Builds one shared table of hex texts, pairing each with the message, line and reason expected
 * when it is refused. Small helpers compose the reasons that vary by number, character or record
 * type, so rows of one kind keep the same wording. Rows of binary content draw on a repeatable
 * byte generator, so their reasons can still name an exact character and column.
 */
#include "tests/support/malformed_hex.h"

#include <cstdint>

namespace {

// Arithmetic wraps at 32 bits, so a given size and seed yield the same bytes on every run. The
// table relies on it: seed 2 steps to 1017233273, whose top byte is 60, '<', the character
// expected at column 2 in the row with binary after a start mark.
std::string Garbage(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char &b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat in short cycles, so the top byte is used.
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

const char kNoEndReason[] = "the file ends without an end record (:00000001FF)";
// The ELF, S-record and binary rows spell this text out again with a hint added, so a new wording
// must be changed there too.
const char kNoStartMark[] = "does not start with ':'";

// holds counts whole digit pairs after the type, with none set aside as a checksum, and drops an
// odd digit: :0200000210 and :02000004000 both announce 2 and hold 1.
std::string Announces(int count, int holds) {
  return "the record announces " + std::to_string(count) + " data bytes but holds " +
         std::to_string(holds);
}

// shown comes ready to print, with its quotes or as a byte value. column is 1-based and counts
// leading blanks, a tab as one: in :0G000001FF the G is at 3.
std::string NotHex(const std::string &shown, int column) {
  return shown + " at column " + std::to_string(column) + " is not a hexadecimal digit";
}

std::string UnknownType(const char *type) {
  return std::string("record type ") + type + " is not an Intel HEX record type";
}

}  // namespace

const std::vector<MalformedHex> &MalformedHexFiles() {
  static const std::string illegal = "Error:Illigal file format!!\n";
  static const std::string noEnd = "Error:missing end of file record\n";
  static const std::string unknown = "Error:unknown code\n";
  // Literals are split after \x01 and \x7f because a hex escape swallows any hex digits that
  // follow. Text with NUL bytes needs a std::string built with a length, as a plain literal would
  // be cut at the first NUL. The row announcing 124 bytes is 9 + 240 = 249 characters, so the 255
  // limit is not what refuses it.
  static const std::vector<MalformedHex> files = {
      {"empty file", "", noEnd, 1, kNoEndReason},
      {"blanks only", " \n\t\r\n", noEnd, 2, kNoEndReason},
      {"no end record", ":0400000001020304F2\n", noEnd, 1, kNoEndReason},
      {"no end record, no final line break", ":00000003\n:0400000001020304F2", noEnd, 2,
       kNoEndReason},
      {"no start mark", "xyz\n:00000001FF\n", illegal, 1, kNoStartMark},
      {"start mark later in the word", "0:00000001FF\n", illegal, 1, kNoStartMark},
      {"no start mark on line 3, after a blank line",
       ":0400000001020304F2\n\n  S1130000\n:00000001FF\n", illegal, 3, kNoStartMark},
      {"word of 8 characters", ":0000000\n:00000001FF\n", illegal, 1,
       "the record is 8 characters, too short for its byte count, address and type"},
      {"non-hex byte count", ":0G000001FF\n", illegal, 1, NotHex("'G'", 3)},
      {"non-hex address", ":00000X01FF\n", illegal, 1, NotHex("'X'", 7)},
      {"non-hex type", ":0000000zFF\n", illegal, 1, NotHex("'z'", 9)},
      {"non-hex data", ":04000000010X0304F2\n:00000001FF\n", illegal, 1, NotHex("'X'", 13)},
      {"non-hex byte after the last whole word", ":06000000AABBCCDDEEXX\n:00000001FF\n", illegal,
       1, NotHex("'X'", 20)},
      {"columns count from the line's start", ":00000003\n \t:0400000001\x01" "20304F2\n", illegal,
       2, NotHex("byte 0x01", 14)},
      // CR, LF and CRLF each end one line, in any mix.
      {"lone CR line ends", ":00000003\r:00000003\r:04000000010X0304F2\r:00000001FF\r", illegal,
       3, NotHex("'X'", 13)},
      {"CRLF line ends", ":00000003\r\n:00000003\r\n:04000000010X0304F2\r\n", illegal, 3,
       NotHex("'X'", 13)},
      {"LF then CR is two line ends", ":00000003\n\r:0G000001FF\n", illegal, 3, NotHex("'G'", 3)},
      {"no end record after lone CRs", ":00000003\r:0400000001020304F2\r", noEnd, 2,
       kNoEndReason},
      {"non-hex upper address", ":02000004000XF9\n:00000001FF\n", illegal, 1, NotHex("'X'", 13)},
      {"non-hex segment address", ":02000002x000EC\n:00000001FF\n", illegal, 1, NotHex("'x'", 10)},
      {"data group cut by the word's end", ":04000000010203\n:00000001FF\n", illegal, 1,
       Announces(4, 3)},
      {"data cut short of a long count", ":10000000010203\n:00000001FF\n", illegal, 1,
       Announces(16, 3)},
      {"6-byte record holding 5 bytes", ":06000000AABBCCDDEE\n:00000001FF\n", illegal, 1,
       Announces(6, 5)},
      {"1-byte record holding no byte", ":01000000\n:00000001FF\n", illegal, 1, Announces(1, 0)},
      {"data group continued after a blank", ":04000000 01020304F2\n:00000001FF\n", illegal, 1,
       Announces(4, 0)},
      {"byte count beyond any word", ":7C000000" + std::string(240, '0') + "\n:00000001FF\n",
       illegal, 1, Announces(124, 120)},
      {"short extended address", ":02000004\n:00000001FF\n", illegal, 1, Announces(2, 0)},
      {"extended address record of 12 characters", ":02000004000\n:00000001FF\n", illegal, 1,
       Announces(2, 1)},
      {"segment address record of 11 characters", ":0200000210\n:00000001FF\n", illegal, 1,
       Announces(2, 1)},
      {"segment address record announcing no bytes", ":00000002\n:00000001FF\n", illegal, 1,
       "an address record needs 2 data bytes, this one holds 0"},
      {"word of 256 characters", ":00000001" + std::string(247, 'F') + "\n", illegal, 1,
       "the record is 256 characters, longer than 255"},
      {"type 6", ":00000006FA\n:00000001FF\n", unknown, 1, UnknownType("0x06")},
      {"type 0x0a in lower case", ":0000000aF6\n:00000001FF\n", unknown, 1, UnknownType("0x0A")},
      {"type 0xFF", ":000000FF01\n:00000001FF\n", unknown, 1, UnknownType("0xFF")},
      {"bad record after good ones", ":0400000001020304F2\n:0000000\n:00000001FF\n", illegal, 2,
       "the record is 8 characters, too short for its byte count, address and type"},
      {"an ELF file", "\x7f" "ELF" + Garbage(4096, 1), illegal, 1,
       "does not start with ':' (an ELF file; hexflash reads Intel HEX, e.g. objcopy -O ihex)"},
      {"an S-record file", "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\n",
       illegal, 1,
       "does not start with ':' (an S-record file; hexflash reads Intel HEX, e.g. objcopy -I "
       "srec -O ihex)"},
      {"binary after a start mark", ":" + Garbage(4096, 2), illegal, 1, NotHex("'<'", 2)},
      {"NUL bytes", std::string(64, '\0'), illegal, 1,
       "does not start with ':' (binary data; hexflash reads Intel HEX, e.g. objcopy -I binary "
       "-O ihex)"},
  };
  return files;
}
