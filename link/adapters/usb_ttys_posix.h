// What the system says of its ttys: which sit under an FTDI USB device, the
// serial number and product text above each, and the order a person expects
// their names in. Nothing here opens a port.
#pragma once

#include <string>
#include <vector>

#include "link/adapters/adapter_info.h"
#include "link/adapters/natural_order.h"

// Each port with the serial number and product text of the USB device above
// its tty under SYSROOT (by-id and by-path links followed); empty for a port
// sysfs does not know, such as a pseudo-terminal. Numbered from 0.
std::vector<AdapterInfo> DescribePorts(const std::vector<std::string> &ports,
                                       const std::string &sysroot);

// Linux: /dev/NAME for each tty under SYSROOT/class/tty whose USB device
// (the first ancestor of its device directory holding idVendor) has vendor
// 0403, in natural order. The walk never leaves SYSROOT.
std::vector<std::string> FindFtdiTtys(const std::string &sysroot);

// The entries of DIR other than "." and "..", in the order the system gives.
std::vector<std::string> DirectoryNames(const std::string &dir);
