// Which COM ports the Windows serial backend offers as adapters, and in what
// order, with what the system says of each. Nothing here opens a port.
#pragma once

#include <string>
#include <vector>

#include "link/adapters/adapter_info.h"

// A port is named (HEXFLASH_PORT, or a non-empty HEXFLASH_PORTS): that
// means a COM port on Windows, which the vendor's library knows nothing of.
bool ComPortsNamed();

// The candidates of this moment: the one port in HEXFLASH_PORT when it is
// set, else the ports of HEXFLASH_PORTS (separated by ';') when that is set,
// otherwise every COM port of this host in order; each described as
// AttachedComPorts describes it; with HEXFLASH_SERIAL set only the ports
// of the adapter with that serial number. Numbered from 0.
std::vector<AdapterInfo> ComAdapters();

// Every COM port the system knows: those SetupAPI lists (with the friendly
// name and, for a USB adapter, its VID:PID and serial number), then those
// only the registry's SERIALCOMM list names (all wine knows of its ports),
// in natural order (COM2 before COM10).
std::vector<AdapterInfo> AttachedComPorts();
