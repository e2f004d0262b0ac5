/*
 * Turns the classic status into the POSIX convention when HEXFLASH_STATUS is exactly posix;
 * another non-empty value is diagnosed and leaves the classic status in place.
 */
#include "driver/exit_status.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diagnostics.h"

int ExitStatus(int classic, bool usageError, bool answered) {
  const char *value = std::getenv("HEXFLASH_STATUS");
  if (value == nullptr || value[0] == '\0') return classic;
  if (std::strcmp(value, "posix") != 0) {
    Diagnose(std::string("HEXFLASH_STATUS=") + value +
             " is not posix, the one value; the status is hexflash's own (1 = done)");
    return classic;
  }
  // Tested first, so a refused command line gives 2 whatever the other two arguments say.
  if (usageError) return 2;
  return classic == 1 || answered ? 0 : 1;
}
