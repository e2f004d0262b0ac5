// Placeholder until the termios backend lands: no ports.
#include "link/adapters/backend.h"

namespace {
FT_STATUS List(void *n, void *, DWORD) { *static_cast<DWORD *>(n) = 0; return FT_OK; }
FT_STATUS Open(int, FT_HANDLE *) { return FT_DEVICE_NOT_FOUND; }
FT_STATUS Close(FT_HANDLE) { return FT_INVALID_HANDLE; }
FT_STATUS SetTimeouts(FT_HANDLE, ULONG, ULONG) { return FT_INVALID_HANDLE; }
FT_STATUS Reset(FT_HANDLE) { return FT_INVALID_HANDLE; }
FT_STATUS Read(FT_HANDLE, void *, DWORD, DWORD *) { return FT_INVALID_HANDLE; }
FT_STATUS Write(FT_HANDLE, void *, DWORD, DWORD *) { return FT_INVALID_HANDLE; }
const AdapterBackend kSerial = {"serial", List, Open, Close, SetTimeouts, Reset, Read, Write};
}  // namespace

const AdapterBackend *SerialBackend() { return &kSerial; }
