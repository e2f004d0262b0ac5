// LoadLibrary/GetProcAddress behind the portable run-time loading interface.
#include "link/adapters/dynamic_library.h"

#include <windows.h>

#include <cstring>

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
  char text[512] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           lastError, 0, text, sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(lastError);
  return message + " (error " + std::to_string(lastError) + ")";
}

void *FindDynamicSymbol(void *library, const char *name) {
  if (library == nullptr) return nullptr;
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
  return reinterpret_cast<void *>(symbol);
}

const char *DefaultD2xxLibraryName() { return "ftd2xx.dll"; }
