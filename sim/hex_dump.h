// A board's memory as Intel HEX text, the way program files lay it out:
// each slot pair is a 4-byte word at byte address 2 x slot.
#pragma once

#include <cstdio>
#include <string>

#include "image/program_image.h"

// Only words that differ from the erased pattern appear; type-04 records
// carry the upper address for words at byte address 0x10000 and above.
std::string HexDumpText(const ProgramImage &memory);

// Writes that text to an open file and closes it; false when any of it failed.
bool WriteHexDump(const ProgramImage &memory, std::FILE *file);
