#include "driver/exit_status.h"


#include "base/diagnostics.h"

int ExitStatus(int classic, bool usageError, bool answered, const std::string &statusWanted) {
  if (statusWanted.empty()) return classic;
  if (statusWanted != "posix") {
    Diagnose("HEXFLASH_STATUS=" + statusWanted +
             " is not posix, the one value; the status is hexflash's own (1 = done)");
    return classic;
  }
  if (usageError) return 2;
  return classic == 1 || answered ? 0 : FailedRunStatus(statusWanted);
}

int FailedRunStatus(const std::string &statusWanted) { return statusWanted == "posix" ? 1 : 0; }
