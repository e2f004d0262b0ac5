// The adapter backend over the vendor's D2XX library, loaded at run time and
// called through the declarations below (never the vendor's header). Portable:
// the platform part is in dynamic_library_*.cpp.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/adapters/adapter_info.h"
#include "link/adapters/backend.h"
#include "link/adapters/dynamic_library.h"
#include "link/adapters/latency_request.h"
#include "link/diagnostics.h"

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
typedef FT_STATUS(FT_API *SetLatencyTimerFn)(FT_HANDLE, unsigned char);
typedef FT_STATUS(FT_API *PurgeFn)(FT_HANDLE, ULONG);

struct Library {
  ListDevicesFn listDevices;
  OpenFn open;
  CloseFn close;
  SetTimeoutsFn setTimeouts;
  ResetPortFn resetPort;
  ReadFn read;
  WriteFn write;
  SetLatencyTimerFn setLatencyTimer;  // optional: nullptr when the library lacks it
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
  if (h == nullptr) {
    Diagnose(LibraryPath(), "cannot be loaded: " + DynamicLibraryError());
    return false;
  }
  // All seven or none: a library lacking one call is not one we can drive.
  const char *missing = nullptr;
  auto need = [h, &missing](const char *name, auto *fn) {
    if (missing == nullptr && !Find(h, name, fn)) missing = name;
  };
  need("FT_ListDevices", &lib.listDevices);
  need("FT_Open", &lib.open);
  need("FT_Close", &lib.close);
  need("FT_SetTimeouts", &lib.setTimeouts);
  need("FT_ResetPort", &lib.resetPort);
  need("FT_Read", &lib.read);
  need("FT_Write", &lib.write);
  if (missing != nullptr) {
    Diagnose(LibraryPath(), std::string("is not a D2XX library (it lacks ") + missing + ")");
    return false;
  }
  Find(h, "FT_SetLatencyTimer", &lib.setLatencyTimer);
  Find(h, "FT_Purge", &lib.purge);
  loaded = true;
  return loaded;
}

// After an open or a reset; its status is dropped, so the caller sees only
// what the required call returned.
void AskLowLatency(FT_HANDLE handle) {
  if (lib.setLatencyTimer != nullptr && LowLatencyWanted()) lib.setLatencyTimer(handle, kD2xxLatencyMs);
}

// The vendor's flags for asking about one device by its index.
constexpr DWORD kListByIndex = 0x40000000u;
constexpr DWORD kBySerialNumber = 1;
constexpr DWORD kByDescription = 2;

// One device's text by the library's index; empty when the library will not say.
std::string DeviceText(DWORD index, DWORD what) {
  char text[64] = {};
  void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(index));
  if (lib.listDevices(arg, text, kListByIndex | what) != FT_OK) return std::string();
  text[sizeof text - 1] = '\0';
  return text;
}

// The library's index in a "d2xx:INDEX" port name (written only by this file).
DWORD LibraryIndex(const std::string &port) {
  return static_cast<DWORD>(std::strtoul(port.c_str() + 5, nullptr, 10));
}

const char *SerialWanted() {
  const char *serial = std::getenv("HEXFLASH_SERIAL");
  return serial != nullptr && *serial != '\0' ? serial : nullptr;
}

// The library's adapters as the tool numbers them: all of them, or with
// HEXFLASH_SERIAL only those with that serial number, in the library's order.
FT_STATUS Candidates(std::vector<AdapterInfo> *out) {
  DWORD count = 0;
  FT_STATUS status = lib.listDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
  if (status != FT_OK) return status;
  const char *wanted = SerialWanted();
  for (DWORD i = 0; i < count; ++i) {
    AdapterInfo info{"d2xx:" + std::to_string(i), DeviceText(i, kBySerialNumber),
                     DeviceText(i, kByDescription), static_cast<int>(out->size())};
    if (wanted != nullptr && info.serial != wanted) continue;
    out->push_back(info);
  }
  return FT_OK;
}

// Without a library there are no adapters to list, and no handle can have
// come from it.
FT_STATUS ListDevices(void *pArg1, void *pArg2, DWORD Flags) {
  if (!Load()) return FT_DEVICE_NOT_FOUND;
  FT_STATUS status = FT_OK;
  if (SerialWanted() == nullptr || Flags != FT_LIST_NUMBER_ONLY || pArg1 == nullptr) {
    status = lib.listDevices(pArg1, pArg2, Flags);
  } else {
    std::vector<AdapterInfo> matches;
    status = Candidates(&matches);
    if (status == FT_OK) *static_cast<DWORD *>(pArg1) = static_cast<DWORD>(matches.size());
  }
  if (status != FT_OK) Diagnose("FT_ListDevices", FtStatusName(status));
  return status;
}

FT_STATUS OpenFailed(const std::string &port, FT_STATUS status) {
  if (status != FT_OK) Diagnose(port, "FT_Open: " + FtStatusName(status));
  return status;
}

FT_STATUS Open(int deviceNumber, FT_HANDLE *pHandle) {
  if (!Load()) return FT_DEVICE_NOT_OPENED;
  if (SerialWanted() == nullptr) {
    FT_STATUS status = lib.open(deviceNumber, pHandle);
    if (status == FT_OK) AskLowLatency(*pHandle);
    OpenFailed("d2xx:" + std::to_string(deviceNumber), status);
    // The texts are asked for only when someone wants them: a run makes
    // no calls beyond the ones it always made.
    if (status == FT_OK) NoteOpenedAdapter({"d2xx:" + std::to_string(deviceNumber), "", "", deviceNumber});
    return status;
  }
  // The tool's k-th adapter is the library's k-th match.
  std::vector<AdapterInfo> matches;
  if (Candidates(&matches) != FT_OK || deviceNumber < 0 ||
      static_cast<size_t>(deviceNumber) >= matches.size()) {
    Diagnose(std::string("HEXFLASH_SERIAL=") + SerialWanted(),
             "adapter " + std::to_string(deviceNumber) + " is no longer attached");
    return FT_DEVICE_NOT_FOUND;
  }
  const AdapterInfo &chosen = matches[static_cast<size_t>(deviceNumber)];
  FT_STATUS status = lib.open(static_cast<int>(LibraryIndex(chosen.port)), pHandle);
  OpenFailed(chosen.port, status);
  if (status == FT_OK) {
    AskLowLatency(*pHandle);
    NoteOpenedAdapter(chosen);
  }
  return status;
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
  FT_STATUS status = lib.resetPort(ftHandle);
  if (status == FT_OK) AskLowLatency(ftHandle);
  return status;
}

// The library's words for an adapter that is no longer there.
FT_STATUS NoteIfGone(FT_STATUS status) {
  if (status == FT_IO_ERROR || status == FT_DEVICE_NOT_FOUND) NoteAdapterGone();
  return status;
}

FT_STATUS Read(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead, DWORD *lpBytesReturned) {
  if (!Load()) {
    if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
    return FT_INVALID_HANDLE;
  }
  return NoteIfGone(lib.read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned));
}

FT_STATUS Write(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToWrite, DWORD *lpBytesWritten) {
  if (!Load()) {
    if (lpBytesWritten != nullptr) *lpBytesWritten = 0;
    return FT_INVALID_HANDLE;
  }
  return NoteIfGone(lib.write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten));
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

void D2xxFillTexts(AdapterInfo *info) {
  if (info->port.compare(0, 5, "d2xx:") != 0 || !Load()) return;
  const DWORD i = LibraryIndex(info->port);
  info->serial = DeviceText(i, kBySerialNumber);
  info->description = DeviceText(i, kByDescription);
}

std::vector<AdapterInfo> D2xxAdapters() {
  std::vector<AdapterInfo> adapters;
  if (Load()) Candidates(&adapters);
  return adapters;
}
