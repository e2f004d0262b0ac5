#include "base/standard_descriptors.h"

#include <windows.h>

#include <cstdio>

namespace {

bool closedAtStart[3] = {false, false, false};

}  // namespace

// A handle the console or the parent never gave: the stream is pointed at
// NUL, so its writes go nowhere instead of failing half way.
void OpenClosedStandardDescriptors() {
  const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::FILE *const streams[] = {stdin, stdout, stderr};
  for (int k = 0; k < 3; ++k) {
    const HANDLE handle = GetStdHandle(handles[k]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    closedAtStart[k] = true;
    std::freopen("NUL", k == 0 ? "r" : "w", streams[k]);
  }
}

bool ClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }
