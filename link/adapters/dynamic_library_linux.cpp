/*
 * Names the Linux vendor library for the loader's own search path.
 */
#include "link/adapters/dynamic_library.h"

const char *DefaultD2xxLibraryName() { return "libftd2xx.so"; }
