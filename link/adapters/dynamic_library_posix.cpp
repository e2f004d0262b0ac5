// dlopen/dlsym behind the portable run-time loading interface.
#include "link/adapters/dynamic_library.h"

#include <dlfcn.h>

namespace {

// dlerror's text is gone after the next call, so it is kept here.
std::string lastError;

}  // namespace

void *OpenDynamicLibrary(const char *path) {
  if (path == nullptr) {
    lastError = "no path";
    return nullptr;
  }
  // Resolve everything now: a library missing one of its own dependencies
  // fails here, not in the middle of a transfer.
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *why = dlerror();
    lastError = why != nullptr ? why : "unknown error";
  }
  return library;
}

std::string DynamicLibraryError() { return lastError; }

void *FindDynamicSymbol(void *library, const char *name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}
