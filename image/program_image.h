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

// What an erased slot holds: even slots 0xFFFF, odd slots 0x00FF, so a
// program word (a slot pair) has all 24 of its bits set.
constexpr uint16_t ErasedSlot(uint32_t slot) { return slot % 2 == 0 ? 0xFFFF : 0x00FF; }

// Every slot erased.
void FillErased(ProgramImage *image);

// The word a programming run writes at address 0 whatever the file holds
// there, 0x047000: slot 0 gets 0x7000, slot 1 0x0004.
void SetResetWord(ProgramImage *image);
