// The port the diagnostics name, in a file of its own: it needs only the
// backend, so whatever reports on the link (the sequences too) can ask it.
#include "link/adapters/backend.h"
#include "link/diagnostics.h"

std::string LinkPortName() {
  AdapterInfo info;
  if (!LastOpenedAdapter(&info) || info.port.empty()) return "the adapter";
  return info.port;
}
