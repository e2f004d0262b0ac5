#include "gang/gang_slots.h"
#include "link/adapters/com_port_names.h"
#include "link/adapters/com_ports_win32.h"

void TakeNamedSlots(const std::vector<std::string> &ports, LinkSettings *link) {
  if (!link->backend.empty() || ports.empty()) return;
  for (const std::string &port : ports)
    if (!IsComPortName(port)) return;  // serial numbers: the vendor's library
  link->backend = "serial";
}

// Every COM port hexflash would try, in its order.
std::vector<std::string> PortSlots(const LinkSettings &link) {
  std::vector<std::string> ports;
  for (const AdapterInfo &info : ComAdapters(link)) ports.push_back(info.port);
  return ports;
}

// COM3, com3 and \\.\COM3 are one port.
std::string PortBoard(const std::string &slot) { return ComPortKey(slot); }
