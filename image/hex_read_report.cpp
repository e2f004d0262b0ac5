/*
 * Turns the reader's result into words for the user and prints nothing itself. A refused file gets
 * a fixed line chosen by the kind of refusal, and a cause that names the line in the file. Losses
 * become a list of causes, each built only when its counter is above zero, so a kind that never
 * occurred adds no text.
 */
#include "image/hex_read_report.h"

#include <cstdio>

namespace {

std::string Plural(uint32_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. kNone shares the illegal format text, so the answer means something only for a
// refused file.
const char *HexRefusalLine(HexRefusal refusal) {
  switch (refusal) {
    case HexRefusal::kUnknownCode:
      return "unknown code";
    case HexRefusal::kNoEndRecord:
      return "missing end of file record";
    case HexRefusal::kIllegalFormat:
    case HexRefusal::kNone:
      break;
  }
  return "Illigal file format!!";
}

std::string HexRefusalCause(const HexReadResult &result) {
  return "line " + std::to_string(result.line) + ": " + result.reason;
}

std::vector<std::string> HexLossCauses(const HexLosses &losses) {
  std::vector<std::string> causes;
  char text[192];
  if (losses.droppedBytes == 1) {
    std::snprintf(text, sizeof text,
                  "1 byte at byte address 0x%05X is beyond the loader's reach (slot 0xFFFF) and "
                  "was not written",
                  static_cast<unsigned>(losses.droppedLow));
    causes.push_back(text);
  } else if (losses.droppedBytes > 1) {
    // Low and high are the extremes of the dropped addresses, and the range between may have gaps:
    // single bytes at 0x20000 and 0x20010 read as 2 bytes at 0x20000-0x20010.
    std::snprintf(text, sizeof text,
                  "%u bytes at byte addresses 0x%05X-0x%05X are beyond the loader's reach (slot "
                  "0xFFFF) and were not written",
                  static_cast<unsigned>(losses.droppedBytes),
                  static_cast<unsigned>(losses.droppedLow),
                  static_cast<unsigned>(losses.droppedHigh));
    causes.push_back(text);
  }
  if (losses.overlappingBytes > 0) {
    // Plural's temporary string lives until this call ends, which keeps its c_str() valid; a
    // pointer taken in an earlier statement would dangle.
    std::snprintf(text, sizeof text,
                  "%s given more than once; the last record for %s was kept (first at line %u, "
                  "byte address 0x%05X)",
                  Plural(losses.overlappingBytes, "byte is", "bytes are").c_str(),
                  losses.overlappingBytes == 1 ? "it" : "each",
                  static_cast<unsigned>(losses.overlapLine),
                  static_cast<unsigned>(losses.overlapAddress));
    causes.push_back(text);
  }
  if (losses.wrappedRecords > 0) {
    // A segment's offset 0 lies at segment x 16, so a wrap in segment 0x1000 names byte address
    // 0x10000.
    std::snprintf(text, sizeof text,
                  "line %u: the record at offset 0x%04X of segment 0x%04X runs past the "
                  "segment's end and wraps: its bytes from offset 0x0000 on went to byte "
                  "address 0x%05X",
                  static_cast<unsigned>(losses.wrapLine), static_cast<unsigned>(losses.wrapOffset),
                  static_cast<unsigned>(losses.wrapSegment),
                  static_cast<unsigned>(losses.wrapSegment << 4));
    std::string cause = text;
    if (losses.wrappedRecords > 1) {
      cause += " (" + Plural(losses.wrappedRecords, "record wraps", "records wrap") + ")";
    }
    causes.push_back(cause);
  }
  if (losses.checksumErrors > 0) {
    causes.push_back("line " + std::to_string(losses.checksumLine) + ": " + losses.checksumText +
                     " (" +
                     Plural(losses.checksumErrors, "record with a wrong or missing checksum",
                            "records with a wrong or missing checksum") +
                     ")");
  }
  return causes;
}
