/*
 * Reads the number from the environment. Unset or empty succeeds with wanted false and number
 * untouched; text that does not parse returns false with wanted still true.
 */
#include "driver/board_number.h"

#include <cstdlib>
#include <string>

#include "base/console.h"
#include "base/diagnostics.h"

bool TakeBoardNumber(ProgramNumber *number, bool *wanted) {
  const char *text = std::getenv("HEXFLASH_NUMBER");
  *wanted = text != nullptr && *text != '\0';
  if (!*wanted) return true;
  std::string why;
  if (ParseProgramNumber(text, number, &why)) return true;
  Diagnose(std::string("HEXFLASH_NUMBER=") + text, why);
  FailLine("Error:", "bad HEXFLASH_NUMBER");
  return false;
}
