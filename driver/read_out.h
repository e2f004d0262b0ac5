// hexflash --read FILE [ID [CHILD]]: the board's program memory into FILE as
// Intel HEX, the file replaced only once the whole read went through.
#pragma once

#include "driver/command_line.h"
#include "image/program_image.h"

// The exit status: 1 once FILE holds what was read, else 0. slots: how many
// to read, whole rows (HEXFLASH_READ_SLOTS); readBack is the run's buffer,
// erased.
int ReadOutCommand(const RunSettings &settings, SlotCount slots, ProgramImage *readBack);
