// Run-time loading of the vendor library: dlopen on POSIX, LoadLibrary on
// Windows; the library's usual name per platform.
#pragma once

#include <string>

// nullptr when the library cannot be loaded.
void *OpenDynamicLibrary(const char *path);
// The loader's own words for the last OpenDynamicLibrary that failed.
std::string DynamicLibraryError();
// nullptr when the symbol is absent.
void *FindDynamicSymbol(void *library, const char *name);

// The vendor D2XX library's file name on this platform, for the system's own
// library search: ftd2xx.dll, libftd2xx.so or libftd2xx.dylib.
const char *DefaultD2xxLibraryName();
