// The reader's result in the words the user sees, for the caller to print.
#pragma once

#include <string>
#include <vector>

#include "image/hex_reader.h"

// The standard output line of a refusal, after "Error:".
const char *HexRefusalLine(HexRefusal refusal);
// "line L: REASON" for a refused file.
std::string HexRefusalCause(const HexReadResult &result);
// One text per kind of loss, in a fixed order (unreachable data, bytes given
// twice, records that wrap within their segment, checksums); none for a
// clean file.
std::vector<std::string> HexLossCauses(const HexLosses &losses);
