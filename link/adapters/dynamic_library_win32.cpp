// LoadLibrary/GetProcAddress behind the portable run-time loading interface.
#include "link/adapters/dynamic_library.h"

#include <windows.h>

#include <cstring>

#include "link/adapters/windows_error_win32.h"

namespace {

DWORD lastError = 0;

bool HasFolder(const char *path) {
  return std::strchr(path, '\\') != nullptr || std::strchr(path, '/') != nullptr;
}

}  // namespace

void *OpenDynamicLibrary(const char *path) {
  // No "cannot find DLL" dialog box: a missing library is an ordinary failure.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = nullptr;
  if (HasFolder(path)) {
    module = LoadLibraryA(path);  // a path the user named: exactly that file
  } else {
    // A bare name is looked for beside the exe and in the system folders,
    // never in the current folder, where any file of that name would run.
    module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
  if (module == nullptr) lastError = GetLastError();
  SetErrorMode(previous);
  return reinterpret_cast<void *>(module);
}

std::string DynamicLibraryError() {
  return WindowsErrorText(lastError) + " (error " + std::to_string(lastError) + ")";
}

void *FindDynamicSymbol(void *library, const char *name) {
  if (library == nullptr) return nullptr;
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
  return reinterpret_cast<void *>(symbol);
}

const char *DefaultD2xxLibraryName() { return "ftd2xx.dll"; }
