// Which COM ports the Windows serial backend offers as adapters, and in what
// order, with what the system says of each. Nothing here opens a port.
#pragma once

#include <string>
#include <vector>

#include "link/adapters/adapter_info.h"
#include "link/link_settings.h"

// The candidates of this moment: the one port the settings name, else their
// list of ports when one was given, otherwise every COM port of this host in
// order; each described as AttachedComPorts describes it; with a serial
// number only the ports of the adapter with that serial number. Numbered
// from 0.
std::vector<AdapterInfo> ComAdapters(const LinkSettings &settings);

// Every COM port the system knows: those SetupAPI lists (with the friendly
// name and, for a USB adapter, its VID:PID and serial number), then those
// only the registry's SERIALCOMM list names (all wine knows of its ports),
// in natural order (COM2 before COM10).
std::vector<AdapterInfo> AttachedComPorts();
