#include "link/adapters/backend.h"
#include "link/adapters/com_ports_win32.h"

// The vendor's library, as Windows users of the tool have always had it,
// unless a port is named: a COM port, which only the serial backend opens.
const AdapterBackend *DefaultBackend() { return ComPortsNamed() ? SerialBackend() : D2xxBackend(); }
