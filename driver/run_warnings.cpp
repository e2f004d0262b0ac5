#include "driver/run_warnings.h"

#include <cstdio>
#include <cstring>

void WarnNoProgramData(const char *shownPath, bool verifying) {
  std::fprintf(stderr, "hexflash: %s holds no program data below byte address 0x20000; %s\n",
               shownPath, verifying ? "nothing was compared" : "nothing was erased or written");
}

void WarnRunNotSent(const char *errorText) {
  // Link messages may end in a line break of their own; this line has one.
  const int length = static_cast<int>(std::strcspn(errorText, "\n"));
  std::fprintf(stderr,
               "hexflash: the run command could not be sent (%.*s); the board stays in its "
               "loader\n",
               length, errorText);
}
