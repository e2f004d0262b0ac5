#include <cstdlib>

#include "driver/process_environment.h"
#include "gang/gang_slots.h"
#include "link/adapters/com_port_names.h"
#include "link/adapters/com_ports_win32.h"

// Slots named as COM ports mean the serial backend, for the gang's own
// choices and for every slot it starts (each inherits the setting). A link
// the user chose stays chosen; serial numbers keep the vendor's library.
void TakeNamedSlots(const std::vector<std::string> &ports) {
  const char *link = std::getenv("HEXFLASH_LINK");
  if (link != nullptr && *link != '\0') return;
  for (const std::string &port : ports)
    if (!IsComPortName(port)) return;
  SetVariable("HEXFLASH_LINK", "serial");
}

// Every COM port hexflash would try, in its order.
std::vector<std::string> PortSlots() {
  std::vector<std::string> ports;
  for (const AdapterInfo &info : ComAdapters()) ports.push_back(info.port);
  return ports;
}

// COM3, com3 and \\.\COM3 are one port.
std::string PortBoard(const std::string &slot) { return ComPortKey(slot); }
