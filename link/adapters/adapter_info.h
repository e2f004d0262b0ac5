// What is known of one adapter, in words a person can match to the hardware
// on the bench, and which one the user asked for. The backends fill these;
// the backend table (backend.h) answers for the active one.
#pragma once

#include <string>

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
