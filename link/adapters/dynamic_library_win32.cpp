// LoadLibrary/GetProcAddress behind the portable run-time loading interface.
#include "link/adapters/dynamic_library.h"

#include <windows.h>

void *OpenDynamicLibrary(const char *path) {
  // No "cannot find DLL" dialog box: a missing library is an ordinary failure.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path);
  SetErrorMode(previous);
  return reinterpret_cast<void *>(module);
}

void *FindDynamicSymbol(void *library, const char *name) {
  if (library == nullptr) return nullptr;
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
  return reinterpret_cast<void *>(symbol);
}
