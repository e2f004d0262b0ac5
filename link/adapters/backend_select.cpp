// The table in use, and the one place that answers for it: the FT_* entry
// points and what the active backend knows of its adapters forward to it.
#include <cstdlib>
#include <cstring>

#include "link/adapters/backend.h"
#include "link/adapters/control_lines.h"

namespace {

const AdapterBackend *chosen = nullptr;

const AdapterBackend *ChooseFromEnvironment() {
  const char *link = std::getenv("HEXFLASH_LINK");
  if (link != nullptr && std::strcmp(link, "d2xx") == 0) return D2xxBackend();
  // "serial", unset or anything else: the platform's own.
  return DefaultBackend();
}

}  // namespace

const AdapterBackend *ActiveBackend() {
  if (chosen == nullptr) chosen = ChooseFromEnvironment();
  return chosen;
}

void SetActiveBackend(const AdapterBackend *backend) { chosen = backend; }

void ReleaseAdapterForExit() {
  // No choice is made here: with none made yet, nothing has been opened.
  const AdapterBackend *backend = chosen;
  if (backend != nullptr && backend->ReleaseForExit != nullptr) backend->ReleaseForExit();
}

bool ListAdapters(std::vector<AdapterInfo> *adapters) {
  adapters->clear();
  const AdapterBackend *backend = ActiveBackend();
  return backend->Adapters == nullptr || backend->Adapters(adapters);
}

std::vector<AdapterInfo> ListAdapters() {
  std::vector<AdapterInfo> adapters;
  if (!ListAdapters(&adapters)) adapters.clear();
  return adapters;
}

bool LastOpenedAdapter(AdapterInfo *info) {
  const AdapterBackend *backend = ActiveBackend();
  return backend->LastOpened != nullptr && backend->LastOpened(info);
}

bool AdapterGone() {
  const AdapterBackend *backend = ActiveBackend();
  return backend->Gone != nullptr && backend->Gone();
}

FT_STATUS FT_ListDevices(void *pArg1, void *pArg2, DWORD Flags) {
  return ActiveBackend()->ListDevices(pArg1, pArg2, Flags);
}
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle) {
  return ActiveBackend()->Open(deviceNumber, pHandle);
}
FT_STATUS FT_Close(FT_HANDLE ftHandle) { return ActiveBackend()->Close(ftHandle); }
FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
  return ActiveBackend()->SetTimeouts(ftHandle, ReadTimeout, WriteTimeout);
}
FT_STATUS FT_ResetPort(FT_HANDLE ftHandle) { return ActiveBackend()->ResetPort(ftHandle); }
FT_STATUS FT_Read(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead,
                  DWORD *lpBytesReturned) {
  return ActiveBackend()->Read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned);
}
FT_STATUS FT_Write(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToWrite,
                   DWORD *lpBytesWritten) {
  return ActiveBackend()->Write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten);
}
FT_STATUS FT_Purge(FT_HANDLE ftHandle, ULONG Mask) {
  const AdapterBackend *backend = ActiveBackend();
  return backend->Purge == nullptr ? FT_OK : backend->Purge(ftHandle, Mask);
}

namespace {

std::string CannotDrive(const AdapterBackend *backend) {
  return std::string("the ") + backend->name + " backend cannot drive the control lines";
}

}  // namespace

bool ChangeControlLines(FT_HANDLE handle, unsigned assertLines, unsigned releaseLines,
                        std::string *why) {
  const AdapterBackend *backend = ActiveBackend();
  if (backend->ChangeLines == nullptr) {
    *why = CannotDrive(backend);
    return false;
  }
  return backend->ChangeLines(handle, assertLines, releaseLines, why);
}

bool SetLineBreak(FT_HANDLE handle, bool on, std::string *why) {
  const AdapterBackend *backend = ActiveBackend();
  if (backend->SetBreak == nullptr) {
    *why = CannotDrive(backend);
    return false;
  }
  return backend->SetBreak(handle, on, why);
}
