#include "link/adapters/backend.h"

// The vendor's library, as Windows users of the tool have always had it,
// unless a port is named: a COM port, which only the serial backend opens.
const AdapterBackend *DefaultBackend(const LinkSettings &settings) {
  const bool named = !settings.port.empty() || !settings.ports.empty();
  return named ? SerialBackend() : D2xxBackend();
}
