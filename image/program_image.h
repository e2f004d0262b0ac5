// The in-memory copy of what goes into the target: 65536 16-bit slots,
// indexed the way the loader addresses program memory.
#pragma once

#include <cstdint>

constexpr uint32_t kImageSlots = 65536;

struct ProgramImage {
  uint16_t slot[kImageSlots];
};

// Number of slots to program: one past the highest slot stored. Reaches
// 65536 for a file that fills the whole image, so it is wider than 16 bits.
typedef uint32_t SlotCount;

// Even slots 0xFFFF, odd slots 0x00FF: a word whose 24 bits are all ones.
void FillErased(ProgramImage *image);
