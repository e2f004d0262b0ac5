// What is known of one adapter, in words a person can match to the hardware
// on the bench, and which one the user asked for. The backends fill these;
// the backend table (backend.h) answers for the active one.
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
  // USB vendor and product ("0403:6001"), where the system tells them
  // without a walk of its own (Windows); empty otherwise.
  std::string usbId = "";
  // --list shows the description beside the port (the name a Windows user
  // knows the port by: "USB Serial Port (COM3)").
  bool describeInList = false;
};

// The adapters whose serial number is SERIAL, renumbered from 0; one with no
// serial number never matches.
std::vector<AdapterInfo> KeepSerial(const std::vector<AdapterInfo> &adapters,
                                    const std::string &serial);
