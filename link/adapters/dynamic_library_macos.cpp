// Never compiled on this project's build and test machines (Linux, and
// MinGW for Windows).
#include "link/adapters/dynamic_library.h"

const char *DefaultD2xxLibraryName() { return "libftd2xx.dylib"; }
