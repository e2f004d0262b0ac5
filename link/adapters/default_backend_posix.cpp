#include "link/adapters/backend.h"

// Outside Windows the ttys are there without any vendor library.
const AdapterBackend *DefaultBackend(const LinkSettings &) { return SerialBackend(); }
