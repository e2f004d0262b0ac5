// The adapter backend over the vendor's D2XX library, loaded at run time and
// called through the declarations below (never the vendor's header). Portable:
// the platform part is in dynamic_library_*.cpp.
#include <cstdlib>

#include "link/adapters/backend.h"
#include "link/adapters/dynamic_library.h"

namespace {

// The library's entry points as it exports them: C names, the WINAPI
// convention on Windows, 32-bit DWORD/ULONG everywhere.
typedef FT_STATUS(FT_API *ListDevicesFn)(void *, void *, DWORD);
typedef FT_STATUS(FT_API *OpenFn)(int, FT_HANDLE *);
typedef FT_STATUS(FT_API *CloseFn)(FT_HANDLE);
typedef FT_STATUS(FT_API *SetTimeoutsFn)(FT_HANDLE, ULONG, ULONG);
typedef FT_STATUS(FT_API *ResetPortFn)(FT_HANDLE);
typedef FT_STATUS(FT_API *ReadFn)(FT_HANDLE, void *, DWORD, DWORD *);
typedef FT_STATUS(FT_API *WriteFn)(FT_HANDLE, void *, DWORD, DWORD *);
typedef FT_STATUS(FT_API *PurgeFn)(FT_HANDLE, ULONG);

struct Library {
  ListDevicesFn listDevices;
  OpenFn open;
  CloseFn close;
  SetTimeoutsFn setTimeouts;
  ResetPortFn resetPort;
  ReadFn read;
  WriteFn write;
  PurgeFn purge;  // optional: null when the library lacks it
};

const char *LibraryPath() {
  const char *path = std::getenv("HEXFLASH_D2XX_LIBRARY");
  if (path != nullptr && *path != '\0') return path;
#if defined(_WIN32)
  return "ftd2xx.dll";
#elif defined(__APPLE__)
  return "libftd2xx.dylib";
#else
  return "libftd2xx.so";
#endif
}

template <typename Fn>
bool Find(void *library, const char *name, Fn *fn) {
  *fn = reinterpret_cast<Fn>(FindDynamicSymbol(library, name));
  return *fn != nullptr;
}

// Loaded on first use, once per process. Plain pointers only, so the
// exit-time close still finds them.
bool tried = false;
bool loaded = false;
Library lib;

bool Load() {
  if (tried) return loaded;
  tried = true;
  void *h = OpenDynamicLibrary(LibraryPath());
  if (h == nullptr) return false;
  // All seven or none: a library lacking one call is not one we can drive.
  loaded = Find(h, "FT_ListDevices", &lib.listDevices) && Find(h, "FT_Open", &lib.open) &&
           Find(h, "FT_Close", &lib.close) && Find(h, "FT_SetTimeouts", &lib.setTimeouts) &&
           Find(h, "FT_ResetPort", &lib.resetPort) && Find(h, "FT_Read", &lib.read) &&
           Find(h, "FT_Write", &lib.write);
  if (loaded) Find(h, "FT_Purge", &lib.purge);
  return loaded;
}

// Without a library there are no adapters to list, and no handle can have
// come from it.
FT_STATUS ListDevices(void *pArg1, void *pArg2, DWORD Flags) {
  if (!Load()) return FT_DEVICE_NOT_FOUND;
  return lib.listDevices(pArg1, pArg2, Flags);
}

FT_STATUS Open(int deviceNumber, FT_HANDLE *pHandle) {
  if (!Load()) return FT_DEVICE_NOT_OPENED;
  return lib.open(deviceNumber, pHandle);
}

FT_STATUS Close(FT_HANDLE ftHandle) {
  if (!Load()) return FT_INVALID_HANDLE;
  return lib.close(ftHandle);
}

FT_STATUS SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
  if (!Load()) return FT_INVALID_HANDLE;
  return lib.setTimeouts(ftHandle, ReadTimeout, WriteTimeout);
}

FT_STATUS ResetPort(FT_HANDLE ftHandle) {
  if (!Load()) return FT_INVALID_HANDLE;
  return lib.resetPort(ftHandle);
}

FT_STATUS Read(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead, DWORD *lpBytesReturned) {
  if (!Load()) {
    if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
    return FT_INVALID_HANDLE;
  }
  return lib.read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned);
}

FT_STATUS Write(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToWrite, DWORD *lpBytesWritten) {
  if (!Load()) {
    if (lpBytesWritten != nullptr) *lpBytesWritten = 0;
    return FT_INVALID_HANDLE;
  }
  return lib.write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten);
}

// A library without FT_Purge still drives the adapter, without the purge.
FT_STATUS Purge(FT_HANDLE ftHandle, ULONG Mask) {
  if (!Load() || lib.purge == nullptr) return FT_OK;
  return lib.purge(ftHandle, Mask);
}

const AdapterBackend kD2xx = {"d2xx", ListDevices, Open,  Close, SetTimeouts,
                              ResetPort, Read,       Write, Purge};

}  // namespace

const AdapterBackend *D2xxBackend() { return &kD2xx; }
