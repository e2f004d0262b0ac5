// Placeholder until the programming sequence lands.
#include "driver/program_target.h"

int ProgramTarget(uint8_t, uint8_t, uint8_t, SlotCount, const ProgramImage &, ProgramImage *) {
  return 0;
}

bool VerifyProgram(SlotCount, const ProgramImage &, const ProgramImage &) { return false; }
