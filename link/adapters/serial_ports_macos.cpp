// macOS names each FTDI adapter's call-out device after its serial number.
//
// Never compiled on this project's build and test machines (Linux, and
// MinGW for Windows): keep it in step with serial_ports_linux.cpp by hand.
#include <algorithm>

#include "link/adapters/serial_ports_posix.h"
#include "link/adapters/usb_ttys_posix.h"

std::vector<std::string> AttachedFtdiPorts() {
  std::vector<std::string> ports;
  for (const std::string &name : DirectoryNames("/dev"))
    if (name.compare(0, 13, "cu.usbserial-") == 0) ports.push_back("/dev/" + name);
  std::sort(ports.begin(), ports.end(), NaturalLess);
  return ports;
}
