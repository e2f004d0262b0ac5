#include "link/port_name.h"

#include "link/adapters/backend.h"

std::string LinkPortName() {
  AdapterInfo info;
  if (!LastOpenedAdapter(&info) || info.port.empty()) return "the adapter";
  return info.port;
}
