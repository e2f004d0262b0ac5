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
// (serial_ports_linux.cpp, serial_ports_macos.cpp, from what usb_ttys_posix
// reads).
std::vector<std::string> AttachedFtdiPorts();

// Splits a ':'-separated list, keeping its order; empty entries are dropped,
// so an empty value lists none.
std::vector<std::string> ParsePortList(const std::string &value);
