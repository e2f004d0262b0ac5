#include "driver/exit_status.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diagnostics.h"

namespace {

// HEXFLASH_STATUS, judged once: the status is asked for at a stop signal's
// arming and again at the end, and a bad value is said once.
bool PosixWanted() {
  static const bool posix = [] {
    const char *value = std::getenv("HEXFLASH_STATUS");
    if (value == nullptr || value[0] == '\0') return false;
    if (std::strcmp(value, "posix") == 0) return true;
    Diagnose(std::string("HEXFLASH_STATUS=") + value +
             " is not posix, the one value; the status is hexflash's own (1 = done)");
    return false;
  }();
  return posix;
}

}  // namespace

int ExitStatus(int classic, bool usageError, bool answered) {
  if (!PosixWanted()) return classic;
  if (usageError) return 2;
  return classic == 1 || answered ? 0 : 1;
}
