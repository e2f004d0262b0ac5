// Intel HEX text into a ProgramImage.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/program_image.h"

// Returned by ReadHexFile when the file is refused; never a slot count.
constexpr int32_t kHexReadFailed = -1;

// Reads the open text file into the image (already erased) and returns the
// slot count, or kHexReadFailed after printing the reader's own message.
int32_t ReadHexFile(ProgramImage *image, std::FILE *file);

// Four hex characters at the cursor, as written (first two = high byte).
uint16_t HexWord(const char **cursor);
// Four hex characters at the cursor, first byte low.
uint16_t HexWordLE(const char **cursor);
