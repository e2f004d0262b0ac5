// Prints hexflash's settings table, one row a line, for the check that the
// help, the man page, the README and the completion name every setting:
//   VARIABLE SHORT_FLAG LONG_FLAG TAKES_VALUE   ("-" where there is none)
#include <cstdio>

#include "driver/settings.h"

int main() {
  for (const SettingRow &row : kSettingRows) {
    std::printf("%s %s %s %s\n", row.variable, row.shortFlag != nullptr ? row.shortFlag : "-",
                row.longFlag != nullptr ? row.longFlag : "-", row.fixedValue == nullptr ? "yes" : "no");
  }
  return 0;
}
