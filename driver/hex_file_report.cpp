#include "driver/hex_file_report.h"

#include <string>

#include "base/console.h"
#include "base/diagnostics.h"
#include "image/hex_read_report.h"

bool ReportHexRefusal(const HexReadResult &result, const char *shownPath, bool strict) {
  if (!result.Accepted()) {
    FailLine("Error:", HexRefusalLine(result.refusal));
    Diagnose(shownPath, HexRefusalCause(result));
    return false;
  }
  // Data, but none of it where the loader writes: a run would "succeed"
  // with a board that got nothing. A file with no data at all keeps its run.
  if (result.dataBytes > 0 && result.count == 0) {
    FailLine("Error:", HexRefusalLine(HexRefusal::kIllegalFormat));
    ReportHexLosses(result.losses, shownPath);
    Diagnose(shownPath, "refused: not one of its " + std::to_string(result.dataBytes) +
                            " data bytes lies below byte address 0x20000, where the loader "
                            "writes; the board would get nothing");
    return false;
  }
  if (!strict || !result.losses.Any()) return true;
  // The line a malformed file gets: a production line needs no new one to
  // match on.
  FailLine("Error:", HexRefusalLine(HexRefusal::kIllegalFormat));
  ReportHexLosses(result.losses, shownPath);
  Diagnose(shownPath,
           "refused: --strict/HEXFLASH_STRICT accepts no wrong or missing checksum, unreachable "
           "data or bytes given twice");
  return false;
}

void ReportHexLosses(const HexLosses &losses, const char *shownPath) {
  for (const std::string &cause : HexLossCauses(losses)) Diagnose(shownPath, cause);
}
