#include "gang/gang_slots.h"
#include "link/adapters/backend.h"

const char kNoSlots[] = "no adapters with a serial number found (give --port SERIAL)";

std::vector<std::string> SlotPorts(const GangOptions &options) {
  if (!options.ports.empty()) return options.ports;
  std::vector<std::string> serials;
  for (const AdapterInfo &info : ListAdapters()) {
    if (!info.serial.empty()) serials.push_back(info.serial);
  }
  return serials;
}

// hexflash matches the serial number exactly, so the same text is the same board.
std::string SlotBoard(const std::string &slot) { return slot; }
