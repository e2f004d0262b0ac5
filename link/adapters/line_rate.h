// HEXFLASH_BAUD, the line rate both backends set on the adapter.
#pragma once

#include <cstdint>

// Unset or empty: 9600, an adapter's own rate after power-up. False for
// anything but decimal digits naming a rate from 1 to `highest` ("9600x",
// "-1", " 9600" and "0" are not rates).
bool LineRateFromEnvironment(uint32_t highest, uint32_t *baud);

// "hexflash: HEXFLASH_BAUD=TEXT is not a supported rate" on standard error.
void DiagnoseLineRate();
