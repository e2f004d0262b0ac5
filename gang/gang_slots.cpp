/*
 * Turns the --port values or the attached adapters into a slot list, and tells when two slots name
 * one board. Whether a slot is a serial number or a path is read from the active backend on each
 * call, so the backend must stay the same from listing to comparing.
 */
#include "gang/gang_slots.h"

#include "link/adapters/backend.h"

bool SlotsAreSerials() { return ActiveBackend()->byIndex; }

const char *SlotVariable() { return SlotsAreSerials() ? "HEXFLASH_SERIAL" : "HEXFLASH_PORT"; }

std::vector<std::string> SlotPorts(const GangOptions &options, const LinkSettings &link,
                                   std::vector<std::string> *skipped) {
  // Taken as typed, with duplicates kept; nothing is listed and *skipped stays as it was.
  if (!options.ports.empty()) return options.ports;
  if (!SlotsAreSerials()) return PortSlots(link);
  std::vector<std::string> serials;
  for (const AdapterInfo &info : ListAdapters()) {
    if (!info.serial.empty()) {
      // Two adapters with one serial number both get in; SlotsDistinct then rejects the pair.
      serials.push_back(info.serial);
      continue;
    }
    // An empty HEXFLASH_SERIAL is no serial at all: that slot would open
    // whichever adapter comes first, maybe another slot's board.
    const std::string which =
        info.port + (info.description.empty() ? "" : " (" + info.description + ")");
    skipped->push_back("adapter " + which +
                       " has no serial number: no slot for it, as each slot opens its adapter "
                       "by serial number (write one with FTDI's FT_PROG, or program that "
                       "board alone with hexflash)");
  }
  return serials;
}

const char *NoSlotsReason() {
  return SlotsAreSerials() ? "no adapters with a serial number found (give --port SERIAL)"
                           : "no adapters found (give --port, HEXFLASH_PORTS or HEXFLASH_PORT)";
}

// hexflash matches the serial number exactly, so the same text is the same board.
std::string SlotBoard(const std::string &slot) {
  return SlotsAreSerials() ? slot : PortBoard(slot);
}

bool SlotsDistinct(const std::vector<std::string> &slots, std::string *why) {
  // Resolved once, so boards[k] belongs to slots[k] in the pairwise comparison.
  std::vector<std::string> boards;
  for (const std::string &slot : slots) boards.push_back(SlotBoard(slot));
  for (size_t k = 0; k < slots.size(); ++k) {
    // Only earlier slots are compared: for A, B, A the match comes at k = 2, j = 0 and reads
    // "slots 1 and 3".
    for (size_t j = 0; j < k; ++j) {
      if (boards[j] != boards[k]) continue;
      *why = "slots " + std::to_string(j + 1) + " and " + std::to_string(k + 1) +
             " are the same board: " + slots[j] + " and " + slots[k];
      // The resolved name is added only if a spelling differs from it, as with a link.
      if (slots[j] != boards[j] || slots[k] != boards[k]) *why += " (" + boards[k] + ")";
      return false;
    }
  }
  return true;
}
