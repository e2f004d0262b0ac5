// Run-time loading of the vendor library: dlopen on POSIX, LoadLibrary on Windows.
#pragma once

// nullptr when the library cannot be loaded.
void *OpenDynamicLibrary(const char *path);
// nullptr when the symbol is absent.
void *FindDynamicSymbol(void *library, const char *name);
