#include <limits.h>
#include <stdlib.h>

#include "gang/gang_slots.h"
#include "link/adapters/serial_ports_posix.h"

std::vector<std::string> PortSlots(const LinkSettings &link) { return SerialPortList(link); }

std::string PortBoard(const std::string &slot) {
  char real[PATH_MAX];
  // A port that is not there yet is compared as typed; its run will say why.
  if (realpath(slot.c_str(), real) == nullptr) return slot;
  return real;
}
