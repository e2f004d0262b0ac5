// What the adapter selection would try, and what it last opened, in words a
// person can match to the hardware on the bench. Nothing here opens a port.
#pragma once

#include <string>
#include <vector>

struct AdapterInfo {
  std::string port;         // the tty path, or the d2xx backend's name for the library's index
  std::string serial;       // the USB serial number; empty when unknown
  std::string description;  // the USB product text; empty when unknown
  int index;                // the tool's adapter number k (FT_Open's argument)
  // The port names a place in the library's list, not a path a person can
  // follow: the description (listing) and the serial number (run log) say
  // which adapter it is.
  bool byIndex = false;
};

// The adapters the active backend's selection would try, in order, without
// opening any (what --list prints). False when the backend could not list
// them; it has said why on standard error.
bool ListAdapters(std::vector<AdapterInfo> *adapters);
// The same, empty when the listing failed.
std::vector<AdapterInfo> ListAdapters();

// The adapter the active backend's last successful FT_Open opened; false
// when none was opened in this process.
bool LastOpenedAdapter(AdapterInfo *info);

// True when the adapter open now went away under a read or write (unplugged,
// its line hung up), as opposed to a call that merely failed; the next open
// forgets it.
bool AdapterGone();

// HEXFLASH_SERIAL: the USB serial number the adapters are filtered by, or
// nullptr when unset or empty (an empty value counts as unset).
const char *SerialNumberWanted();
