// The D2XX-shaped API the link code talks to. Everything above this header
// calls these seven functions and never learns which backend answers them.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define FT_API __stdcall
#else
#define FT_API
#endif

// 32 bits on every platform, as the vendor library uses them.
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef void *FT_HANDLE;
typedef ULONG FT_STATUS;

// The vendor's documented values, so a status prints the same on every backend.
enum : FT_STATUS {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18,
};

constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000u;
constexpr ULONG FT_PURGE_RX = 1;

FT_STATUS FT_ListDevices(void *pArg1, void *pArg2, DWORD Flags);
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle);
FT_STATUS FT_Close(FT_HANDLE ftHandle);
FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout);
FT_STATUS FT_ResetPort(FT_HANDLE ftHandle);
FT_STATUS FT_Read(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead, DWORD *lpBytesReturned);
FT_STATUS FT_Write(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToWrite, DWORD *lpBytesWritten);
// Optional: drops what the adapter has received and not yet handed over. A
// backend (or library) without it answers FT_OK and does nothing.
FT_STATUS FT_Purge(FT_HANDLE ftHandle, ULONG Mask);
