// The adapter backend over the vendor's D2XX library, loaded at run time and
// called through the declarations below (never the vendor's header). Portable:
// the platform part is in dynamic_library_*.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "link/adapters/adapter_info.h"
#include "link/adapters/backend.h"
#include "link/adapters/control_lines.h"
#include "link/adapters/dynamic_library.h"
#include "link/adapters/failure_words.h"
#include "link/adapters/latency_request.h"
#include "link/stop_request.h"

namespace {

// What the link was told: the library, the serial number, the rate, the
// latency wish. Never destroyed, so the exit-time close may still name the
// library.
LinkSettings &Held() {
  static LinkSettings *settings = new LinkSettings();
  return *settings;
}

// The serial number the adapters are filtered by; nullptr: any.
const char *SerialNumberWanted() { return Held().serial.empty() ? nullptr : Held().serial.c_str(); }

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
typedef FT_STATUS(FT_API *ResetDeviceFn)(FT_HANDLE);
typedef FT_STATUS(FT_API *SetBaudRateFn)(FT_HANDLE, ULONG);
typedef FT_STATUS(FT_API *SetDataCharacteristicsFn)(FT_HANDLE, unsigned char, unsigned char,
                                                     unsigned char);
typedef FT_STATUS(FT_API *SetFlowControlFn)(FT_HANDLE, unsigned short, unsigned char, unsigned char);
typedef FT_STATUS(FT_API *SetCharsFn)(FT_HANDLE, unsigned char, unsigned char, unsigned char,
                                      unsigned char);
// FT_SetDtr, FT_ClrDtr, FT_SetRts, FT_ClrRts, FT_SetBreakOn, FT_SetBreakOff.
typedef FT_STATUS(FT_API *LineFn)(FT_HANDLE);

// One line call by its name; null when the library lacks it.
struct LineCall {
  const char *name;
  LineFn fn;
};

struct Library {
  ListDevicesFn listDevices;
  OpenFn open;
  CloseFn close;
  SetTimeoutsFn setTimeouts;
  ResetPortFn resetPort;
  ReadFn read;
  WriteFn write;
  // Optional: nullptr when the library lacks them, and the tool does without.
  SetLatencyTimerFn setLatencyTimer;
  PurgeFn purge;
  ResetDeviceFn resetDevice;
  SetBaudRateFn setBaudRate;
  SetDataCharacteristicsFn setDataCharacteristics;
  SetFlowControlFn setFlowControl;
  SetCharsFn setChars;
  // Only a sequence the user set calls these.
  LineCall setDtr, clrDtr, setRts, clrRts, breakOn, breakOff;
};

const char *LibraryPath() {
  if (!Held().d2xxLibrary.empty()) return Held().d2xxLibrary.c_str();
  return DefaultD2xxLibraryName();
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
Library lib = {};

void NameLineCalls() {
  lib.setDtr.name = "FT_SetDtr";
  lib.clrDtr.name = "FT_ClrDtr";
  lib.setRts.name = "FT_SetRts";
  lib.clrRts.name = "FT_ClrRts";
  lib.breakOn.name = "FT_SetBreakOn";
  lib.breakOff.name = "FT_SetBreakOff";
}

bool Load() {
  if (tried) return loaded;
  tried = true;
  NameLineCalls();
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
  Find(h, "FT_ResetDevice", &lib.resetDevice);
  Find(h, "FT_SetBaudRate", &lib.setBaudRate);
  Find(h, "FT_SetDataCharacteristics", &lib.setDataCharacteristics);
  Find(h, "FT_SetFlowControl", &lib.setFlowControl);
  Find(h, "FT_SetChars", &lib.setChars);
  for (LineCall *call : {&lib.setDtr, &lib.clrDtr, &lib.setRts, &lib.clrRts, &lib.breakOn,
                         &lib.breakOff}) {
    Find(h, call->name, &call->fn);
  }
  loaded = true;
  return loaded;
}

// The vendor's values for 8 data bits, 1 stop bit, no parity, no flow control.
constexpr unsigned char kBits8 = 8;
constexpr unsigned char kStopBits1 = 0;
constexpr unsigned char kParityNone = 0;
constexpr unsigned short kFlowNone = 0;
// The loader's acknowledgement, which ends nearly every reply: as the event
// character it sends the chip's buffer to the host at once instead of when
// the latency timer runs out.
constexpr unsigned char kEventCharacter = 0x61;
// The fastest rate of any FTDI chip (the Hi-Speed ones).
constexpr uint32_t kHighestBaud = 12000000;

// The rate the open in progress or the handle open now runs at.
uint32_t lineRate = 9600;

// After an open or a reset: FT_Open sets nothing, and the chip keeps the rate,
// format and timer the last program left. Every status is dropped, so the
// caller sees only what the required call returned.
void SetUpLine(FT_HANDLE handle) {
  if (lib.setBaudRate != nullptr) lib.setBaudRate(handle, lineRate);
  if (lib.setDataCharacteristics != nullptr)
    lib.setDataCharacteristics(handle, kBits8, kStopBits1, kParityNone);
  if (lib.setFlowControl != nullptr) lib.setFlowControl(handle, kFlowNone, 0, 0);
  if (!Held().lowLatency) return;
  if (lib.setLatencyTimer != nullptr) lib.setLatencyTimer(handle, kD2xxLatencyMs);
  if (lib.setChars != nullptr) lib.setChars(handle, kEventCharacter, 1, 0, 0);
}

// The adapter the last successful open opened, and its index in the
// library's own list; plain storage, read by whoever reports on the run.
bool opened = false;
bool textsAsked = false;
AdapterInfo lastOpened;
DWORD lastLibraryIndex = 0;
bool gone = false;  // it went away under a read or write since
// The time-outs the handle open now was given, for a read cut into slices;
// unknown until an FT_SetTimeouts on it succeeded.
bool timeoutsKnown = false;
ULONG readTimeoutMs = 0, writeTimeoutMs = 0;

void NoteOpened(const AdapterInfo &info, DWORD libraryIndex) {
  timeoutsKnown = false;
  lastOpened = info;
  lastLibraryIndex = libraryIndex;
  opened = true;
  textsAsked = false;
  gone = false;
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

// The one place the port name of a library index is made; nothing parses it.
std::string PortName(DWORD libraryIndex) { return "d2xx:" + std::to_string(libraryIndex); }

// The library's adapters as the tool numbers them: all of them, or with
// HEXFLASH_SERIAL only those with that serial number, in the library's order.
FT_STATUS Candidates(std::vector<AdapterInfo> *out, std::vector<DWORD> *libraryIndex) {
  DWORD count = 0;
  FT_STATUS status = lib.listDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
  if (status != FT_OK) return status;
  const char *wanted = SerialNumberWanted();
  for (DWORD i = 0; i < count; ++i) {
    AdapterInfo info{PortName(i), DeviceText(i, kBySerialNumber), DeviceText(i, kByDescription),
                     static_cast<int>(out->size()), true};
    if (wanted != nullptr && info.serial != wanted) continue;
    out->push_back(info);
    if (libraryIndex != nullptr) libraryIndex->push_back(i);
  }
  return FT_OK;
}

// Without a library there are no adapters to list, and no handle can have
// come from it.
FT_STATUS ListDevices(void *pArg1, void *pArg2, DWORD Flags) {
  if (!Load()) return FT_DEVICE_NOT_FOUND;
  FT_STATUS status = FT_OK;
  if (SerialNumberWanted() == nullptr || Flags != FT_LIST_NUMBER_ONLY || pArg1 == nullptr) {
    status = lib.listDevices(pArg1, pArg2, Flags);
  } else {
    std::vector<AdapterInfo> matches;
    status = Candidates(&matches, nullptr);
    if (status == FT_OK) *static_cast<DWORD *>(pArg1) = static_cast<DWORD>(matches.size());
  }
  if (status != FT_OK) Diagnose("FT_ListDevices", FtStatusName(status));
  return status;
}

FT_STATUS OpenFailed(const std::string &port, FT_STATUS status) {
  if (status != FT_OK) Diagnose(port, "FT_Open: " + FtStatusName(status));
  return status;
}

// Opens the library's adapter LIBRARYINDEX as the tool's adapter INFO.
FT_STATUS OpenIndex(DWORD libraryIndex, const AdapterInfo &info, FT_HANDLE *pHandle) {
  FT_STATUS status = lib.open(static_cast<int>(libraryIndex), pHandle);
  OpenFailed(info.port, status);
  if (status != FT_OK) return status;
  SetUpLine(*pHandle);
  NoteOpened(info, libraryIndex);
  return status;
}

FT_STATUS Open(int deviceNumber, FT_HANDLE *pHandle) {
  if (!Load()) return FT_DEVICE_NOT_OPENED;
  lineRate = Held().baud;
  if (SerialNumberWanted() == nullptr) {
    // The texts are asked for only when someone wants them: a run makes
    // no listing calls beyond the ones it always made.
    const DWORD index = static_cast<DWORD>(deviceNumber);
    return OpenIndex(index, {PortName(index), "", "", deviceNumber, true}, pHandle);
  }
  // The tool's k-th adapter is the library's k-th match.
  std::vector<AdapterInfo> matches;
  std::vector<DWORD> libraryIndex;
  if (Candidates(&matches, &libraryIndex) != FT_OK || deviceNumber < 0 ||
      static_cast<size_t>(deviceNumber) >= matches.size()) {
    Diagnose(std::string("HEXFLASH_SERIAL=") + SerialNumberWanted(),
             "adapter " + std::to_string(deviceNumber) + " is no longer attached");
    return FT_DEVICE_NOT_FOUND;
  }
  const size_t k = static_cast<size_t>(deviceNumber);
  return OpenIndex(libraryIndex[k], matches[k], pHandle);
}

FT_STATUS Close(FT_HANDLE ftHandle) {
  if (!Load()) return FT_INVALID_HANDLE;
  timeoutsKnown = false;
  return lib.close(ftHandle);
}

FT_STATUS SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
  if (!Load()) return FT_INVALID_HANDLE;
  const FT_STATUS status = lib.setTimeouts(ftHandle, ReadTimeout, WriteTimeout);
  if (status == FT_OK) {
    timeoutsKnown = true;
    readTimeoutMs = ReadTimeout;
    writeTimeoutMs = WriteTimeout;
  }
  return status;
}

FT_STATUS ResetPort(FT_HANDLE ftHandle) {
  if (!Load()) return FT_INVALID_HANDLE;
  FT_STATUS status = lib.resetPort(ftHandle);
  // FTDI's Linux and macOS libraries have no port reset and say so; the
  // device reset every platform's library has empties the chip's buffers.
  if (status == FT_NOT_SUPPORTED && lib.resetDevice != nullptr) status = lib.resetDevice(ftHandle);
  if (status == FT_OK) SetUpLine(ftHandle);
  return status;
}

// The library's words for an adapter that is no longer there.
FT_STATUS NoteIfGone(FT_STATUS status) {
  if (status == FT_IO_ERROR || status == FT_DEVICE_NOT_FOUND) gone = true;
  return status;
}

// The library's FT_Read waits out its whole time-out and nothing cuts it
// short. Where a stop may end the wait, the time-out is asked for in slices,
// the request looked at between them; the caller still sees one call.
FT_STATUS ReadInSlices(FT_HANDLE ftHandle, uint8_t *buffer, DWORD count, DWORD *returned) {
  *returned = 0;
  FT_STATUS status = FT_OK;
  ULONG sliceMs = 0;
  for (ULONG left = readTimeoutMs; !StopRequested();) {
    const ULONG slice = left < kStopSliceMs ? left : kStopSliceMs;
    if (slice != sliceMs) {
      status = lib.setTimeouts(ftHandle, slice, writeTimeoutMs);
      if (status != FT_OK) break;
      sliceMs = slice;
    }
    DWORD got = 0;
    status = lib.read(ftHandle, buffer + *returned, count - *returned, &got);
    *returned += got;
    left -= slice;
    if (status != FT_OK || *returned >= count || left == 0) break;
  }
  // Its own status is not the read's: the time-outs stay what the link set.
  if (sliceMs != 0) lib.setTimeouts(ftHandle, readTimeoutMs, writeTimeoutMs);
  return status;
}

FT_STATUS Read(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead, DWORD *lpBytesReturned) {
  if (!Load()) {
    if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
    return FT_INVALID_HANDLE;
  }
  if (StopEndsWait() && timeoutsKnown && lpBuffer != nullptr && lpBytesReturned != nullptr) {
    return NoteIfGone(ReadInSlices(ftHandle, static_cast<uint8_t *>(lpBuffer), dwBytesToRead,
                                   lpBytesReturned));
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

// A call the library lacks fails the step: the tool never pretends a line moved.
bool CallLine(const LineCall &call, FT_HANDLE handle, std::string *why) {
  if (call.fn == nullptr) {
    *why = std::string(call.name) + " is not in " + LibraryPath() +
           " (a D2XX library without control-line calls cannot run the sequence)";
    return false;
  }
  const FT_STATUS status = call.fn(handle);
  if (status == FT_OK) return true;
  *why = std::string(call.name) + ": " + FtStatusName(status);
  return false;
}

// D2XX has one call per line: a pair is two calls with nothing between them.
bool ChangeLines(FT_HANDLE ftHandle, unsigned assertLines, unsigned releaseLines, std::string *why) {
  if (!Load()) {
    *why = "no D2XX library";
    return false;
  }
  if ((assertLines & kLineDtr) != 0 && !CallLine(lib.setDtr, ftHandle, why)) return false;
  if ((assertLines & kLineRts) != 0 && !CallLine(lib.setRts, ftHandle, why)) return false;
  if ((releaseLines & kLineDtr) != 0 && !CallLine(lib.clrDtr, ftHandle, why)) return false;
  if ((releaseLines & kLineRts) != 0 && !CallLine(lib.clrRts, ftHandle, why)) return false;
  return true;
}

bool SetBreak(FT_HANDLE ftHandle, bool on, std::string *why) {
  if (!Load()) {
    *why = "no D2XX library";
    return false;
  }
  return CallLine(on ? lib.breakOn : lib.breakOff, ftHandle, why);
}

bool Adapters(std::vector<AdapterInfo> *out) {
  if (!Load()) return false;
  const FT_STATUS status = Candidates(out, nullptr);
  if (status == FT_OK) return true;
  Diagnose("FT_ListDevices", FtStatusName(status));
  out->clear();
  return false;
}

bool LastOpened(AdapterInfo *info) {
  if (!opened) return false;
  if (!textsAsked && lastOpened.serial.empty() && lastOpened.description.empty()) {
    lastOpened.serial = DeviceText(lastLibraryIndex, kBySerialNumber);
    lastOpened.description = DeviceText(lastLibraryIndex, kByDescription);
    textsAsked = true;
  }
  if (info != nullptr) *info = lastOpened;
  return true;
}

bool Gone() { return gone; }

// The library is loaded at the first call that needs it, from the path held then.
void Configure(const LinkSettings &settings) { Held() = settings; }

bool TakesRate(uint32_t baud) { return baud >= 1 && baud <= kHighestBaud; }

// No release: the system closes the library's handle with the process.
const AdapterBackend kD2xx = {"d2xx", ListDevices, Open,     Close,      SetTimeouts, ResetPort, Read,
                              Write,  Purge,       Adapters, LastOpened, Gone,        nullptr,   true,
                              ChangeLines, SetBreak, Configure, TakesRate};

}  // namespace

const AdapterBackend *D2xxBackend() { return &kD2xx; }
