// Run-time loading of the vendor library: dlopen on POSIX, LoadLibrary on Windows.
#pragma once

#include <string>

// nullptr when the library cannot be loaded.
void *OpenDynamicLibrary(const char *path);
// The loader's own words for the last OpenDynamicLibrary that failed.
std::string DynamicLibraryError();
// nullptr when the symbol is absent.
void *FindDynamicSymbol(void *library, const char *name);
