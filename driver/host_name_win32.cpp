// Kept apart: windows.h must not meet the link's own D2XX type names.
#include "driver/host_name.h"

#include <windows.h>

bool HostName(std::string *name) {
  char text[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof text;
  if (!GetComputerNameA(text, &size)) return false;
  *name = text;
  return true;
}
