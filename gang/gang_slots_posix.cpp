#include <limits.h>
#include <stdlib.h>

#include "gang/gang_slots.h"
#include "link/adapters/serial_ports_posix.h"

const char kNoSlots[] = "no adapters found (give --port, HEXFLASH_PORTS or HEXFLASH_PORT)";

std::vector<std::string> SlotPorts(const GangOptions &options) {
  if (!options.ports.empty()) return options.ports;
  return SerialPortList();
}

std::string SlotBoard(const std::string &slot) {
  char real[PATH_MAX];
  // A port that is not there yet is compared as typed; its run will say why.
  if (realpath(slot.c_str(), real) == nullptr) return slot;
  return real;
}
