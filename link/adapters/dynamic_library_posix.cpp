// dlopen/dlsym behind the portable run-time loading interface.
#include "link/adapters/dynamic_library.h"

#include <dlfcn.h>

void *OpenDynamicLibrary(const char *path) {
  if (path == nullptr) return nullptr;
  // Resolve everything now: a library missing one of its own dependencies
  // fails here, not in the middle of a transfer.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void *FindDynamicSymbol(void *library, const char *name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}
