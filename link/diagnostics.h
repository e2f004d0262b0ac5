// Why a run failed, in words, on standard error: one line each, only for
// failures and warnings, never on a clean run. Standard output stays as it
// always was; these lines come in addition.
#pragma once

#include <string>

#include "link/adapters/ftd2xx_api.h"

// "hexflash: SUBJECT: CAUSE"
void Diagnose(const std::string &subject, const std::string &cause);
// "hexflash: TEXT"
void Diagnose(const std::string &text);

// What an errno from opening or setting up a port means, with a hint where
// one helps.
std::string OpenErrorCause(int error);

// The vendor's name of a status: "FT_DEVICE_NOT_OPENED"; a number for one
// it does not know.
std::string FtStatusName(FT_STATUS status);
