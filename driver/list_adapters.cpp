#include "driver/list_adapters.h"

#include "base/console.h"
#include "link/adapters/backend.h"

void PrintAdapterList(const std::vector<AdapterInfo> &adapters) {
  if (adapters.empty()) Print("Found no FT device\n");
  for (const AdapterInfo &a : adapters) {
    // A tty's path says which it is; a library index needs the chip's own
    // text, and a COM port the name Windows shows for it.
    if ((a.byIndex || a.describeInList) && !a.description.empty()) {
      Print("%d: %s %s\n", a.index, a.port.c_str(), a.description.c_str());
    } else {
      Print("%d: %s\n", a.index, a.port.c_str());
    }
    if (!a.usbId.empty()) Print("  usb %s\n", a.usbId.c_str());
    if (!a.serial.empty()) Print("  serial %s\n", a.serial.c_str());
  }
}

int ListAdaptersCommand(bool *listed) {
  std::vector<AdapterInfo> adapters;
  *listed = ListAdapters(&adapters);
  if (*listed) {
    PrintAdapterList(adapters);
  } else {
    FailLine("Error:", "FT_ListDevices failed");
  }
  Flush();
  return 0;
}
