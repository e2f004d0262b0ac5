// What the reader made of the file, told to the user: the refusal's line on
// standard output, and on standard error why, and every loss.
#pragma once

#include "image/hex_reader.h"

// After the "Read hex file" label: true when the run goes on (the caller
// then prints "OK"); false after the refusal's lines. Losses of an accepted
// file are told by ReportHexLosses, after the label's "OK".
bool ReportHexRefusal(const HexReadResult &result, const char *shownPath, bool strict);
void ReportHexLosses(const HexLosses &losses, const char *shownPath);
