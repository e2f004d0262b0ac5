// The words for port and adapter failures, for the diagnostics on standard
// error (base/diagnostics prints them).
#pragma once

#include <string>

#include "base/diagnostics.h"
#include "link/adapters/ftd2xx_api.h"

// What an errno from opening or setting up a port means, with a hint where
// one helps.
std::string OpenErrorCause(int error);

// The vendor's name of a status: "FT_DEVICE_NOT_OPENED"; a number for one
// it does not know.
std::string FtStatusName(FT_STATUS status);
