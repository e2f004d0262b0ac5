#include "driver/list_adapters.h"

#include <vector>

#include "base/console.h"
#include "link/adapters/adapter_info.h"

int ListAdaptersCommand() {
  const std::vector<AdapterInfo> adapters = ListAdapters();
  if (adapters.empty()) Print("Found no FT device\n");
  for (const AdapterInfo &a : adapters) {
    // A tty's path says which it is; a d2xx index needs the chip's own text.
    const bool d2xx = a.port.compare(0, 5, "d2xx:") == 0;
    if (d2xx && !a.description.empty()) {
      Print("%d: %s %s\n", a.index, a.port.c_str(), a.description.c_str());
    } else {
      Print("%d: %s\n", a.index, a.port.c_str());
    }
    if (!a.serial.empty()) Print("  serial %s\n", a.serial.c_str());
  }
  Flush();
  return 0;
}
