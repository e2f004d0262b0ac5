// Which tty paths the serial backend offers as adapters, and in what order.
// Nothing here opens a port.
#pragma once

#include <string>
#include <vector>

#include "link/adapters/adapter_info.h"

// The port list of this moment: the one path in HEXFLASH_PORT when it is set,
// else the paths in HEXFLASH_PORTS when that is set, otherwise the attached
// FTDI adapters of this host; with HEXFLASH_SERIAL set, only the ports whose
// USB serial number it is, in the same order.
std::vector<std::string> SerialPortList();

// The same ports with what sysfs says of each, numbered from 0.
std::vector<AdapterInfo> SerialAdapters();

// The candidate ports before the serial-number filter.
std::vector<std::string> CandidatePorts();

// The FTDI adapters attached to this host, by this platform's own rule
// (serial_ports_linux.cpp, serial_ports_macos.cpp).
std::vector<std::string> AttachedFtdiPorts();

// Each port with the serial number and product text of the USB device above
// its tty under SYSROOT (by-id and by-path links followed); empty for a port
// sysfs does not know, such as a pseudo-terminal. Numbered from 0.
std::vector<AdapterInfo> DescribePorts(const std::vector<std::string> &ports,
                                       const std::string &sysroot);

// The adapters whose serial number is SERIAL, renumbered from 0; one with no
// serial number never matches.
std::vector<AdapterInfo> KeepSerial(const std::vector<AdapterInfo> &adapters,
                                    const std::string &serial);

// Splits a ':'-separated list, keeping its order; empty entries are dropped,
// so an empty value lists none.
std::vector<std::string> ParsePortList(const std::string &value);

// Linux: /dev/NAME for each tty under SYSROOT/class/tty whose USB device
// (the first ancestor of its device directory holding idVendor) has vendor
// 0403, in natural order. The walk never leaves SYSROOT.
std::vector<std::string> FindFtdiTtys(const std::string &sysroot);

// Orders names with their digit runs compared as numbers: ttyUSB2 < ttyUSB10.
bool NaturalLess(const std::string &a, const std::string &b);

// The entries of DIR other than "." and "..", in the order the system gives.
std::vector<std::string> DirectoryNames(const std::string &dir);
