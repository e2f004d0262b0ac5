#include <windows.h>

#include "base/shared_output.h"

namespace {

// The same console, or the same file or pipe by its volume and index.
bool Compare() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || out == nullptr ||
      err == nullptr) {
    return false;
  }
  DWORD mode = 0;
  // GetConsoleMode succeeds only on console handles, so success on both settles it; the mode value
  // itself is not used.
  if (GetConsoleMode(out, &mode) && GetConsoleMode(err, &mode)) return true;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!GetFileInformationByHandle(out, &a) || !GetFileInformationByHandle(err, &b)) return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool OutputsShareAFile() {
  static const bool shared = Compare();
  return shared;
}

bool StdoutIsAPipe() {
  static const bool pipe = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
  return pipe;
}
