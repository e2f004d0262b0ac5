// The programming sequence: select, erase, write, read back, verify, run.
#pragma once

#include <cstdint>

#include "image/program_image.h"

// 1 once the program was written, verified and the run command sent; else 0.
int ProgramTarget(uint8_t modeByte, uint8_t deviceID, uint8_t childID, SlotCount n,
                  const ProgramImage &image, ProgramImage *readBack);

// True when slots 0..n-1 agree; else prints the first difference.
bool VerifyProgram(SlotCount n, const ProgramImage &image, const ProgramImage &readBack);
