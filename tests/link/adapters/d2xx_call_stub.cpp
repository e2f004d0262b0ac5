// A D2XX-shaped library for the d2xx backend's tests. It drives no hardware:
// each call appends one line naming itself and its arguments to the file in
// D2XX_CALL_STUB_LOG, answers with results the test can work out from the
// arguments, and returns the status in D2XX_CALL_STUB_STATUS (0 when unset;
// FT_ResetPort's is D2XX_CALL_STUB_RESET_STATUS when that is set). It exports
// the plain C names the vendor's library exports; built with
// CALL_STUB_OPTIONAL it has the optional calls too, the control-line calls
// among them (their status from D2XX_CALL_STUB_LINE_STATUS).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

typedef uint32_t Dword;

Dword StatusIn(const char *name) {
  const char *s = std::getenv(name);
  return s == nullptr ? 0 : static_cast<Dword>(std::strtoul(s, nullptr, 10));
}

Dword Status() { return StatusIn("D2XX_CALL_STUB_STATUS"); }

void Log(const char *format, ...) {
  const char *path = std::getenv("D2XX_CALL_STUB_LOG");
  if (path == nullptr) return;
  std::FILE *f = std::fopen(path, "a");
  if (f == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

unsigned long Id(void *handle) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)); }

}  // namespace

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

// Three adapters; by index (pArg1 the index itself) serial numbers CS0, CSX,
// CSX and descriptions "call stub N".
STUB_EXPORT Dword FT_ListDevices(void *pArg1, void *pArg2, Dword Flags) {
  if (Flags & 0x40000000u) {
    const unsigned index = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pArg1));
    Log("ListDevices index=%u flags=0x%08x", index, Flags);
    if ((Flags & 3u) == 1u) std::snprintf(static_cast<char *>(pArg2), 64, index == 0 ? "CS0" : "CSX");
    if ((Flags & 3u) == 2u) std::snprintf(static_cast<char *>(pArg2), 64, "call stub %u", index);
    return Status();
  }
  Log("ListDevices arg2=%s flags=0x%08x", pArg2 == nullptr ? "null" : "set", Flags);
  if (pArg1 != nullptr) *static_cast<Dword *>(pArg1) = 3;
  return Status();
}

// Handle 0x100 + index: never null, and tells which adapter a call went to.
STUB_EXPORT Dword FT_Open(int deviceNumber, void **pHandle) {
  Log("Open %d", deviceNumber);
  *pHandle = reinterpret_cast<void *>(static_cast<uintptr_t>(0x100 + deviceNumber));
  return Status();
}

STUB_EXPORT Dword FT_Close(void *ftHandle) {
  Log("Close 0x%lx", Id(ftHandle));
  return Status();
}

STUB_EXPORT Dword FT_SetTimeouts(void *ftHandle, Dword ReadTimeout, Dword WriteTimeout) {
  Log("SetTimeouts 0x%lx %u %u", Id(ftHandle), ReadTimeout, WriteTimeout);
  return Status();
}

STUB_EXPORT Dword FT_ResetPort(void *ftHandle) {
  Log("ResetPort 0x%lx", Id(ftHandle));
  return std::getenv("D2XX_CALL_STUB_RESET_STATUS") != nullptr ? StatusIn("D2XX_CALL_STUB_RESET_STATUS")
                                                                : Status();
}

// Hands out one byte fewer than asked: A0, A1, ...
STUB_EXPORT Dword FT_Read(void *ftHandle, void *lpBuffer, Dword dwBytesToRead,
                          Dword *lpBytesReturned) {
  Log("Read 0x%lx %u", Id(ftHandle), dwBytesToRead);
  Dword n = dwBytesToRead == 0 ? 0 : dwBytesToRead - 1;
  for (Dword i = 0; i < n; ++i) static_cast<uint8_t *>(lpBuffer)[i] = static_cast<uint8_t>(0xA0 + i);
  *lpBytesReturned = n;
  return Status();
}

// Takes one byte fewer than offered, and logs the bytes in hex.
STUB_EXPORT Dword FT_Write(void *ftHandle, void *lpBuffer, Dword dwBytesToWrite,
                           Dword *lpBytesWritten) {
  char bytes[3 * 16 + 1] = "";
  const uint8_t *in = static_cast<const uint8_t *>(lpBuffer);
  for (Dword i = 0; i < dwBytesToWrite && i < 16; ++i)
    std::snprintf(bytes + 3 * i, 4, " %02x", in[i]);
  Log("Write 0x%lx %u%s", Id(ftHandle), dwBytesToWrite, bytes);
  *lpBytesWritten = dwBytesToWrite == 0 ? 0 : dwBytesToWrite - 1;
  return Status();
}

#if defined(CALL_STUB_OPTIONAL)
// Only in the variant with the optional calls; their own status, so a
// failure here can be told from the required calls' results.
Dword OptionalStatus() { return StatusIn("D2XX_CALL_STUB_OPTIONAL_STATUS"); }

STUB_EXPORT Dword FT_SetLatencyTimer(void *ftHandle, unsigned char ucLatency) {
  Log("SetLatencyTimer 0x%lx %u", Id(ftHandle), static_cast<unsigned>(ucLatency));
  return OptionalStatus();
}

STUB_EXPORT Dword FT_ResetDevice(void *ftHandle) {
  Log("ResetDevice 0x%lx", Id(ftHandle));
  return OptionalStatus();
}

STUB_EXPORT Dword FT_SetBaudRate(void *ftHandle, Dword BaudRate) {
  Log("SetBaudRate 0x%lx %u", Id(ftHandle), BaudRate);
  return OptionalStatus();
}

STUB_EXPORT Dword FT_SetDataCharacteristics(void *ftHandle, unsigned char WordLength,
                                            unsigned char StopBits, unsigned char Parity) {
  Log("SetDataCharacteristics 0x%lx %u %u %u", Id(ftHandle), static_cast<unsigned>(WordLength),
      static_cast<unsigned>(StopBits), static_cast<unsigned>(Parity));
  return OptionalStatus();
}

STUB_EXPORT Dword FT_SetFlowControl(void *ftHandle, unsigned short FlowControl, unsigned char XonChar,
                                    unsigned char XoffChar) {
  Log("SetFlowControl 0x%lx %u %u %u", Id(ftHandle), static_cast<unsigned>(FlowControl),
      static_cast<unsigned>(XonChar), static_cast<unsigned>(XoffChar));
  return OptionalStatus();
}

STUB_EXPORT Dword FT_SetChars(void *ftHandle, unsigned char EventChar, unsigned char EventCharEnabled,
                              unsigned char ErrorChar, unsigned char ErrorCharEnabled) {
  Log("SetChars 0x%lx 0x%02x %u 0x%02x %u", Id(ftHandle), static_cast<unsigned>(EventChar),
      static_cast<unsigned>(EventCharEnabled), static_cast<unsigned>(ErrorChar),
      static_cast<unsigned>(ErrorCharEnabled));
  return OptionalStatus();
}

// The control-line calls, with a status of their own.
#define LINE_CALL(name)                                  \
  STUB_EXPORT Dword FT_##name(void *ftHandle) {          \
    Log(#name " 0x%lx", Id(ftHandle));                   \
    return StatusIn("D2XX_CALL_STUB_LINE_STATUS");       \
  }
LINE_CALL(SetDtr)
LINE_CALL(ClrDtr)
LINE_CALL(SetRts)
LINE_CALL(ClrRts)
LINE_CALL(SetBreakOn)
LINE_CALL(SetBreakOff)
#endif

STUB_EXPORT Dword FT_Purge(void *ftHandle, Dword Mask) {
  Log("Purge 0x%lx %u", Id(ftHandle), Mask);
  return Status();
}
