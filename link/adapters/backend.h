// One narrow table of adapter operations. A backend fills it; the FT_* entry
// points forward to the table chosen once per process, and the callers that
// want more than the FT_* calls ask the table, never which backend it is.
#pragma once

#include <string>
#include <vector>

#include "link/adapters/adapter_info.h"
#include "link/adapters/ftd2xx_api.h"
#include "link/link_settings.h"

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

  // The rest may be null too: no listing, nothing known of the last open,
  // nothing to release.
  // The adapters the selection would try, in order, none opened; false when
  // they cannot be listed (the cause said on standard error).
  bool (*Adapters)(std::vector<AdapterInfo> *out);
  // The adapter the last successful Open opened; false when none was.
  bool (*LastOpened)(AdapterInfo *info);
  // That adapter went away under a read or write since it was opened.
  bool (*Gone)();
  // Safe in a signal handler: what the next run needs released before this
  // process ends at once (the serial backend's exclusive flag).
  void (*ReleaseForExit)();

  // Its adapters are places in the vendor library's list, not paths: a
  // person names one by its serial number, and finds none without the
  // vendor's driver (the words of the diagnostics).
  bool byIndex;

  // The control lines and the break (link/adapters/control_lines.h); null:
  // this backend cannot drive them. Called only for a sequence the user set.
  bool (*ChangeLines)(FT_HANDLE ftHandle, unsigned assertLines, unsigned releaseLines,
                      std::string *why);
  bool (*SetBreak)(FT_HANDLE ftHandle, bool on, std::string *why);

  // The settings this table works with (its ports, serial number, rate,
  // latency wish, library), kept until the next call; null: it needs none.
  void (*Configure)(const LinkSettings &settings);
  // Whether the adapter can be set to BAUD; null: any rate from 1 up.
  bool (*TakesRate)(uint32_t baud);
};

// The backends this build has. SerialBackend() is absent on Windows.
const AdapterBackend *SerialBackend();
const AdapterBackend *D2xxBackend();
// The platform's choice when the settings name no backend.
const AdapterBackend *DefaultBackend();

// The table settings.backend names ("d2xx"; anything else the platform's
// own), without choosing it.
const AdapterBackend *BackendNamed(const LinkSettings &settings);
// Chooses that table and configures it with settings.
void ChooseBackend(const LinkSettings &settings);

// The table in use: the one chosen, else the platform's own with the
// settings' defaults.
const AdapterBackend *ActiveBackend();

// Tests install their own table (or nullptr to return to the platform's own).
void SetActiveBackend(const AdapterBackend *backend);

// Safe in a signal handler: the active backend's release, if a backend has
// been chosen and has one.
void ReleaseAdapterForExit();

// What the active backend knows of its adapters (a backend without the
// entry knows nothing, lists none).
// The adapters its selection would try, in order, without opening any (what
// --list prints). False when it could not list them; it has said why on
// standard error.
bool ListAdapters(std::vector<AdapterInfo> *adapters);
// The same, empty when the listing failed.
std::vector<AdapterInfo> ListAdapters();
// The adapter its last successful FT_Open opened; false when none was opened
// in this process.
bool LastOpenedAdapter(AdapterInfo *info);
// True when the adapter open now went away under a read or write (unplugged,
// its line hung up), as opposed to a call that merely failed; the next open
// forgets it.
bool AdapterGone();
