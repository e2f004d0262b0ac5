// The words for a port's or an adapter call's failure, for the diagnostics
// on standard error. Plain text: nothing here prints.
#pragma once

#include <string>

#include "link/adapters/ftd2xx_api.h"

// What an errno from opening or setting up a port means, with a hint where
// one helps.
std::string OpenErrorCause(int error);

// The vendor's name of a status: "FT_DEVICE_NOT_OPENED"; a number for one
// it does not know.
std::string FtStatusName(FT_STATUS status);
