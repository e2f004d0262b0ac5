// hexflash --list: the adapters a run would try, in order, none opened.
#pragma once

// Prints one line per adapter ("K: PORT", the d2xx ones with the library's
// description, then "  serial SN" when known) or "Found no FT device".
// Returns the exit status: 0, as nothing was programmed.
int ListAdaptersCommand();
