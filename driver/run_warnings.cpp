#include "driver/run_warnings.h"

#include <cstring>
#include <string>

#include "base/diagnostics.h"

void WarnNoProgramData(const char *shownPath, bool verifying) {
  Diagnose(std::string(shownPath) + " holds no program data below byte address 0x20000; " +
           (verifying ? "nothing was compared" : "nothing was erased or written"));
}

void WarnRunNotSent(const char *errorText) {
  // Link messages may end in a line break of their own; this line has one.
  const std::string text(errorText, std::strcspn(errorText, "\n"));
  Diagnose("the run command could not be sent (" + text + "); the board stays in its loader");
}
