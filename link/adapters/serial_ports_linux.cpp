#include "link/adapters/serial_ports_posix.h"
#include "link/adapters/usb_ttys_posix.h"

// The ttys sysfs shows under an FTDI USB device.
std::vector<std::string> AttachedFtdiPorts() { return FindFtdiTtys("/sys"); }
