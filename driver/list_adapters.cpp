#include "driver/list_adapters.h"

#include <cstdio>
#include <vector>

#include "link/adapters/adapter_info.h"

int ListAdaptersCommand() {
  const std::vector<AdapterInfo> adapters = ListAdapters();
  if (adapters.empty()) std::printf("Found no FT device\n");
  for (const AdapterInfo &a : adapters) {
    // A tty's path says which it is; a d2xx index needs the chip's own text.
    const bool d2xx = a.port.compare(0, 5, "d2xx:") == 0;
    if (d2xx && !a.description.empty()) {
      std::printf("%d: %s %s\n", a.index, a.port.c_str(), a.description.c_str());
    } else {
      std::printf("%d: %s\n", a.index, a.port.c_str());
    }
    if (!a.serial.empty()) std::printf("  serial %s\n", a.serial.c_str());
  }
  std::fflush(stdout);
  return 0;
}
