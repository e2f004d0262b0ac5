// The adapter backend over Windows COM ports: any USB-serial adapter with
// its vendor's virtual COM port driver, a native port, or under wine any
// tty the prefix maps. The Win32 calls are in com_io_win32.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "link/adapters/adapter_info.h"
#include "link/adapters/backend.h"
#include "link/adapters/com_io_win32.h"
#include "link/adapters/com_ports_win32.h"
#include "link/adapters/control_lines.h"
#include "link/stop_request.h"

namespace {

// The settings the link was given: the ports, the serial number, the rate.
LinkSettings settings;

// The port the last successful open opened; plain storage, read by whoever
// reports on the run.
bool opened = false;
AdapterInfo lastOpened;
bool gone = false;  // it went away under a read or write since

// Until FT_SetTimeouts says otherwise. Finite, so a caller whose set-up
// failed still never waits for ever.
constexpr ULONG kDefaultTimeoutMs = 5000;
// The COM driver's own limit; the loader's rates are far below it.
constexpr uint32_t kHighestBaud = 12000000;

ComPort *PortOf(FT_HANDLE h) { return static_cast<ComPort *>(h); }

// A failed transfer; one on an adapter that went away is reported as such.
FT_STATUS IoStatus(ComIo io) {
  if (io == ComIo::kDone) return FT_OK;
  if (io == ComIo::kGone) gone = true;
  return FT_IO_ERROR;
}

FT_STATUS ListDevices(void *pArg1, void *, DWORD Flags) {
  if (Flags != FT_LIST_NUMBER_ONLY || pArg1 == nullptr) return FT_INVALID_PARAMETER;
  *static_cast<DWORD *>(pArg1) = static_cast<DWORD>(ComAdapters(settings).size());
  return FT_OK;
}

FT_STATUS Open(int deviceNumber, FT_HANDLE *pHandle) {
  if (pHandle == nullptr) return FT_INVALID_PARAMETER;
  const std::vector<AdapterInfo> ports = ComAdapters(settings);
  if (deviceNumber < 0 || static_cast<size_t>(deviceNumber) >= ports.size())
    return FT_DEVICE_NOT_FOUND;
  const AdapterInfo &chosen = ports[static_cast<size_t>(deviceNumber)];
  ComPort *port = nullptr;
  std::string why;
  const ComOpen result = OpenComPort(chosen.port, settings.baud, &port, &why);
  if (result != ComOpen::kOpened) {
    Diagnose(chosen.port, why);
    return result == ComOpen::kNoSuchPort ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
  }
  SetComTimeouts(port, kDefaultTimeoutMs, kDefaultTimeoutMs);
  *pHandle = port;
  lastOpened = chosen;
  opened = true;
  gone = false;
  return FT_OK;
}

FT_STATUS Close(FT_HANDLE ftHandle) {
  if (ftHandle == nullptr) return FT_INVALID_HANDLE;
  CloseComPort(PortOf(ftHandle));
  return FT_OK;
}

FT_STATUS SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
  if (ftHandle == nullptr) return FT_INVALID_HANDLE;
  return SetComTimeouts(PortOf(ftHandle), ReadTimeout, WriteTimeout) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS ResetPort(FT_HANDLE ftHandle) {
  if (ftHandle == nullptr) return FT_INVALID_HANDLE;
  return ResetComPort(PortOf(ftHandle)) ? FT_OK : FT_IO_ERROR;
}

// Where the link lets a stop end the wait, the read ends on one.
bool StopEndsThisWait() { return StopEndsWait() && StopRequested(); }

FT_STATUS Read(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead, DWORD *lpBytesReturned) {
  if (lpBytesReturned == nullptr) return FT_INVALID_PARAMETER;
  *lpBytesReturned = 0;
  if (ftHandle == nullptr) return FT_INVALID_HANDLE;
  if (StopEndsThisWait()) return FT_OK;
  uint32_t got = 0;
  const ComIo io = ReadComPort(PortOf(ftHandle), lpBuffer, dwBytesToRead, &got,
                               StopEndsWait() ? StopEndsThisWait : nullptr, kStopSliceMs);
  *lpBytesReturned = got;
  return IoStatus(io);
}

FT_STATUS Write(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToWrite, DWORD *lpBytesWritten) {
  if (lpBytesWritten == nullptr) return FT_INVALID_PARAMETER;
  *lpBytesWritten = 0;
  if (ftHandle == nullptr) return FT_INVALID_HANDLE;
  uint32_t took = 0;
  const ComIo io = WriteComPort(PortOf(ftHandle), lpBuffer, dwBytesToWrite, &took);
  *lpBytesWritten = took;
  return IoStatus(io);
}

FT_STATUS Purge(FT_HANDLE ftHandle, ULONG Mask) {
  if (ftHandle == nullptr) return FT_INVALID_HANDLE;
  if ((Mask & FT_PURGE_RX) != 0 && !PurgeComInput(PortOf(ftHandle))) return FT_IO_ERROR;
  return FT_OK;
}

bool ChangeLines(FT_HANDLE ftHandle, unsigned assertLines, unsigned releaseLines, std::string *why) {
  if (ftHandle == nullptr) {
    *why = "no port is open";
    return false;
  }
  ComPort *port = PortOf(ftHandle);
  // One call per line: EscapeCommFunction has no call for two.
  if ((assertLines & kLineDtr) != 0 && !SetComLine(port, ComLine::kDtr, true, why)) return false;
  if ((assertLines & kLineRts) != 0 && !SetComLine(port, ComLine::kRts, true, why)) return false;
  if ((releaseLines & kLineDtr) != 0 && !SetComLine(port, ComLine::kDtr, false, why)) return false;
  if ((releaseLines & kLineRts) != 0 && !SetComLine(port, ComLine::kRts, false, why)) return false;
  return true;
}

bool SetBreak(FT_HANDLE ftHandle, bool on, std::string *why) {
  if (ftHandle == nullptr) {
    *why = "no port is open";
    return false;
  }
  return SetComLine(PortOf(ftHandle), ComLine::kBreak, on, why);
}

bool Adapters(std::vector<AdapterInfo> *out) {
  *out = ComAdapters(settings);
  return true;
}

bool LastOpened(AdapterInfo *info) {
  if (opened && info != nullptr) *info = lastOpened;
  return opened;
}

bool Gone() { return gone; }

void Configure(const LinkSettings &given) { settings = given; }

// Whether the port's driver can make the rate is known only at the open.
bool TakesRate(uint32_t baud) { return baud >= 1 && baud <= kHighestBaud; }

// No release for exit: the system closes the port and gives up its mutex
// with the process.
const AdapterBackend kSerial = {"serial", ListDevices, Open,    Close,      SetTimeouts, ResetPort,
                                Read,     Write,       Purge,   Adapters,   LastOpened,  Gone,
                                nullptr,  false,       ChangeLines, SetBreak,   Configure,
                                TakesRate};

}  // namespace

const AdapterBackend *SerialBackend() { return &kSerial; }
