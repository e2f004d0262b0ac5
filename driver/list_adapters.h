// hexflash --list: the adapters a run would try, in order, none opened.
#pragma once

#include <vector>

#include "link/adapters/adapter_info.h"

// Prints one line per adapter ("K: PORT", those named by a library index with
// the library's description, then "  serial SN" when known) or "Found no FT
// device"; nothing is flushed.
void PrintAdapterList(const std::vector<AdapterInfo> &adapters);

// The listing of the active backend; a listing that failed prints
// "Error:FT_ListDevices failed" (the backend said why on standard error).
// Returns the exit status: 0, as nothing was programmed; *listed says
// whether the list could be made (for --status=posix).
int ListAdaptersCommand(bool *listed);
