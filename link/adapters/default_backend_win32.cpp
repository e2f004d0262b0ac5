#include "link/adapters/backend.h"

// Windows has no tty backend: the vendor's library is the only way in.
const AdapterBackend *DefaultBackend() { return D2xxBackend(); }
