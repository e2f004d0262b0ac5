// --numbers ADDR:FILE: FILE holds the next number to hand out, in decimal.
// A tray takes its numbers in one step under a lock on the file itself, so
// two gangs on one file, by whatever names, never hand out the same number,
// and writes the next free one back by a rename (in place over a file with
// a second hard link, written over before it is cut), so FILE always holds
// a whole number. A number taken is used once: a board that fails keeps its
// number in its record and the number is not handed out again.
#pragma once

#include <cstdint>
#include <string>

// FILE holds one number from 0 to 0xFFFFFF now, and nothing else but
// blanks; false with the reason: what it holds and what to do.
bool CheckNumbersFile(const std::string &file, std::string *why);

// count numbers for one tray, the first in *first; false with the reason
// (FILE unreadable, not a number, locked too long, the numbers would pass 24
// bits, the write-back failed), nothing taken then.
bool TakeNumbers(const std::string &file, uint32_t count, uint32_t *first, std::string *why);
