/*
 * Wraps setenv; the 1 makes it replace a value already set.
 */
#include "driver/process_environment.h"

#include <cstdlib>

bool SetVariable(const char *name, const char *value) { return setenv(name, value, 1) == 0; }
