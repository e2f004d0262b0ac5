// Which tty paths the serial backend offers as adapters, and in what order.
// Nothing here opens a port.
#pragma once

#include <string>
#include <vector>

// The port list of this moment: the paths in HEXFLASH_PORTS when it is set,
// otherwise the attached FTDI adapters of this host.
std::vector<std::string> SerialPortList();

// Splits a ':'-separated list, keeping its order; empty entries are dropped,
// so an empty value lists none.
std::vector<std::string> ParsePortList(const std::string &value);

// Linux: /dev/NAME for each tty under SYSROOT/class/tty whose USB device
// (the first ancestor of its device directory holding idVendor) has vendor
// 0403, in natural order. The walk never leaves SYSROOT.
std::vector<std::string> FindFtdiTtys(const std::string &sysroot);

// Orders names with their digit runs compared as numbers: ttyUSB2 < ttyUSB10.
bool NaturalLess(const std::string &a, const std::string &b);
