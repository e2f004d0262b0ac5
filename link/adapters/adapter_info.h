// What the adapter selection would try, and what it last opened, in words a
// person can match to the hardware on the bench. Nothing here opens a port.
#pragma once

#include <string>
#include <vector>

struct AdapterInfo {
  std::string port;         // the tty path, or "d2xx:INDEX" with the library's index
  std::string serial;       // the USB serial number; empty when unknown
  std::string description;  // the USB product text; empty when unknown
  int index;                // the tool's adapter number k (FT_Open's argument)
};

// The adapters the selection would try, in order, without opening any (what
// --list prints). Empty for a backend that cannot list them.
std::vector<AdapterInfo> ListAdapters();

// The adapter the last successful FT_Open opened; false when none was opened
// in this process.
bool LastOpenedAdapter(AdapterInfo *info);

// The backends report each successful open here.
void NoteOpenedAdapter(const AdapterInfo &info);

// The backends report here that the adapter open now went away under a
// read or write (unplugged, its line hung up), as opposed to a call that
// merely failed; the next open forgets it.
void NoteAdapterGone();
bool AdapterGone();

// Each backend's own listing (serial: Linux and macOS only).
std::vector<AdapterInfo> SerialAdapters();
std::vector<AdapterInfo> D2xxAdapters();
// Asks the library for the serial number and description of a "d2xx:INDEX" port.
void D2xxFillTexts(AdapterInfo *info);
