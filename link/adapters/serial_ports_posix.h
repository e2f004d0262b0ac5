// Which tty paths the serial backend offers as adapters, and in what order.
// Nothing here opens a port.
#pragma once

#include <string>
#include <vector>

#include "link/adapters/adapter_info.h"
#include "link/link_settings.h"

// The port list of this moment: the one port the settings name, else their
// list of ports when one was given, otherwise the attached FTDI adapters of
// this host; with a serial number, only the ports whose USB serial number it
// is, in the same order.
std::vector<std::string> SerialPortList(const LinkSettings &settings);

// The same ports with what sysfs says of each, numbered from 0.
std::vector<AdapterInfo> SerialAdapters(const LinkSettings &settings);

// The candidate ports before the serial-number filter.
std::vector<std::string> CandidatePorts(const LinkSettings &settings);

// The FTDI adapters attached to this host, by this platform's own rule
// (serial_ports_linux.cpp, serial_ports_macos.cpp, from what usb_ttys_posix
// reads).
std::vector<std::string> AttachedFtdiPorts();

// The adapters whose serial number is SERIAL, renumbered from 0; one with no
// serial number never matches.
std::vector<AdapterInfo> KeepSerial(const std::vector<AdapterInfo> &adapters,
                                    const std::string &serial);
