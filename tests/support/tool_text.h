// Lines the tool and the simulator print that tests of whole runs compare.
#pragma once

#include <string>

// The tool's first line, on every run.
inline const std::string kBanner =
    "hexflash " HEXFLASH_VERSION " - program a target board through its resident loader\n";

// The tool's hint after a greeting that found no answer, without its
// "hexflash: " prefix, when HEXFLASH_RESET is unset.
inline const std::string kSilentBoardHint =
    "a board cut off during a write may be waiting for the rest of a row; resetting the board "
    "clears it, and --reset/HEXFLASH_RESET (such as dtr,10,-dtr) resets a board wired to the adapter's "
    "DTR or RTS into its loader on the next run";

// Standard error without the port paths, which differ run to run: the
// simulator's "board 1 (id 255) on /dev/pts/7: ..." becomes "board 1 (id
// 255): ...", and the tool's "hexflash: /dev/pts/7: ..." becomes
// "hexflash: PORT: ...".
inline std::string WithoutPorts(std::string text) {
  for (size_t at = 0; (at = text.find(" on /dev/", at)) != std::string::npos;) {
    size_t colon = text.find(':', at);
    if (colon == std::string::npos) break;
    text.erase(at, colon - at);
  }
  const std::string tool = "hexflash: /dev/";
  for (size_t at = 0; (at = text.find(tool, at)) != std::string::npos;) {
    const size_t from = at + tool.size() - 5;
    const size_t colon = text.find(':', from);
    if (colon == std::string::npos) break;
    text.replace(from, colon - from, "PORT");
    at = from;
  }
  return text;
}
