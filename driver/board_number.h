// HEXFLASH_NUMBER=ADDR:VALUE: the word a programming or verifying run puts
// into the image at ADDR before the board is opened.
#pragma once

#include "image/program_number.h"

// False after the refusal's lines (standard output and error) when the
// variable is set but not a number the image can take; *wanted false when
// it is unset or empty.
bool TakeBoardNumber(ProgramNumber *number, bool *wanted);
