#include "driver/process_environment.h"

#include <cstdlib>

// getenv reads the C runtime's copy, which _putenv_s changes.
bool SetVariable(const char *name, const char *value) { return _putenv_s(name, value) == 0; }
