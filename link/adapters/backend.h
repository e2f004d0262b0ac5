// One narrow table of adapter operations. A backend fills it; the FT_* entry
// points forward to the table chosen once per process.
#pragma once

#include "link/adapters/ftd2xx_api.h"

struct AdapterBackend {
  const char *name;
  FT_STATUS (*ListDevices)(void *pArg1, void *pArg2, DWORD Flags);
  FT_STATUS (*Open)(int deviceNumber, FT_HANDLE *pHandle);
  FT_STATUS (*Close)(FT_HANDLE ftHandle);
  FT_STATUS (*SetTimeouts)(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout);
  FT_STATUS (*ResetPort)(FT_HANDLE ftHandle);
  FT_STATUS (*Read)(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead, DWORD *lpBytesReturned);
  FT_STATUS (*Write)(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToWrite, DWORD *lpBytesWritten);
  FT_STATUS (*Purge)(FT_HANDLE ftHandle, ULONG Mask);  // may be null: nothing to purge
};

// The backends this build has. SerialBackend() is absent on Windows.
const AdapterBackend *SerialBackend();
// Safe in a signal handler: clears the exclusive flag of the serial port
// open now, if any, so the next run can open the port once this process has
// ended. Absent on Windows.
void ReleaseSerialPortForExit();
const AdapterBackend *D2xxBackend();

// The table in use: picked from HEXFLASH_LINK on first use, then fixed.
const AdapterBackend *ActiveBackend();

// Tests install their own table (or nullptr to return to the environment's choice).
void SetActiveBackend(const AdapterBackend *backend);
