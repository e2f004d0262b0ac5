// The table in use, and the one place that answers for it: the FT_* entry
// points and what the active backend knows of its adapters forward to it.
#include <string>

#include "link/adapters/backend.h"
#include "link/adapters/call_trace.h"
#include "link/adapters/control_lines.h"

namespace {

// Null until a table is chosen or first needed. The calls below all go through this one pointer,
// which does not own its table.
const AdapterBackend *chosen = nullptr;

}  // namespace

const AdapterBackend *BackendNamed(const LinkSettings &settings) {
  // "serial", none or anything else: the platform's own.
  return settings.backend == "d2xx" ? D2xxBackend() : DefaultBackend();
}

void ChooseBackend(const LinkSettings &settings) {
  chosen = BackendNamed(settings);
  // A null Configure means the table takes no settings, so there is nothing to hand over.
  if (chosen->Configure != nullptr) chosen->Configure(settings);
}

// The first use settles the platform's own table and keeps it. Configure is not called on this
// path, so settings count only if they came through ChooseBackend.
const AdapterBackend *ActiveBackend() {
  if (chosen == nullptr) chosen = DefaultBackend();
  return chosen;
}

// Installs the table as it is, without configuring it; after null the next ActiveBackend call
// picks the platform's own again.
void SetActiveBackend(const AdapterBackend *backend) { chosen = backend; }

void ReleaseAdapterForExit() {
  // No choice is made here: with none made yet, nothing has been opened.
  const AdapterBackend *backend = chosen;
  // Reads the pointer directly instead of through ActiveBackend, which would make a choice inside
  // the signal handler.
  if (backend != nullptr && backend->ReleaseForExit != nullptr) backend->ReleaseForExit();
}

bool ListAdapters(std::vector<AdapterInfo> *adapters) {
  adapters->clear();
  const AdapterBackend *backend = ActiveBackend();
  // A table without the entry counts as a successful listing of no adapters; false comes only from
  // a backend that tried and failed.
  return backend->Adapters == nullptr || backend->Adapters(adapters);
}

std::vector<AdapterInfo> ListAdapters() {
  std::vector<AdapterInfo> adapters;
  // A backend may have added some adapters before it failed; a partial list must not pass for the
  // whole one.
  if (!ListAdapters(&adapters)) adapters.clear();
  return adapters;
}

bool LastOpenedAdapter(AdapterInfo *info) {
  const AdapterBackend *backend = ActiveBackend();
  // Without the entry the answer is false and *info stays untouched.
  return backend->LastOpened != nullptr && backend->LastOpened(info);
}

bool AdapterGone() {
  const AdapterBackend *backend = ActiveBackend();
  return backend->Gone != nullptr && backend->Gone();
}

FT_STATUS FT_ListDevices(void *pArg1, void *pArg2, DWORD Flags) {
  // As in the other FT_* calls below, the backend runs first and its status is returned unchanged;
  // the trace text is built only when tracing is on.
  const FT_STATUS status = ActiveBackend()->ListDevices(pArg1, pArg2, Flags);
  if (CallTraceOn()) {
    // pArg1 points to a DWORD count only under FT_LIST_NUMBER_ONLY; with other flags it means
    // something else and must not be read as one.
    const bool counted = status == FT_OK && Flags == FT_LIST_NUMBER_ONLY && pArg1 != nullptr;
    TraceCall("FT_ListDevices", status,
              counted ? std::to_string(*static_cast<DWORD *>(pArg1)) + " adapters" : "");
  }
  return status;
}
FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *pHandle) {
  const FT_STATUS status = ActiveBackend()->Open(deviceNumber, pHandle);
  if (CallTraceOn()) {
    AdapterInfo info;
    // Asked only after a success: following a failed open, the backend could still name the
    // adapter of an earlier one.
    const bool named = status == FT_OK && LastOpenedAdapter(&info);
    TraceCall("FT_Open " + std::to_string(deviceNumber), status, named ? info.port : "");
  }
  return status;
}
FT_STATUS FT_Close(FT_HANDLE ftHandle) {
  const FT_STATUS status = ActiveBackend()->Close(ftHandle);
  if (CallTraceOn()) TraceCall("FT_Close", status);
  return status;
}
FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
  const FT_STATUS status = ActiveBackend()->SetTimeouts(ftHandle, ReadTimeout, WriteTimeout);
  if (CallTraceOn()) {
    TraceCall("FT_SetTimeouts", status,
              std::to_string(ReadTimeout) + " ms read, " + std::to_string(WriteTimeout) + " ms write");
  }
  return status;
}
FT_STATUS FT_ResetPort(FT_HANDLE ftHandle) {
  const FT_STATUS status = ActiveBackend()->ResetPort(ftHandle);
  if (CallTraceOn()) TraceCall("FT_ResetPort", status);
  return status;
}
FT_STATUS FT_Read(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead,
                  DWORD *lpBytesReturned) {
  const FT_STATUS status = ActiveBackend()->Read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned);
  if (CallTraceOn()) {
    // The count is trusted only with FT_OK; a failed read is traced as zero bytes, so the buffer
    // is not shown. A read that timed out may be FT_OK with fewer bytes than asked.
    const DWORD got = status == FT_OK ? *lpBytesReturned : 0;
    TraceCall("FT_Read " + std::to_string(dwBytesToRead), status,
              "got " + TracedBytes(lpBuffer, got));
  }
  return status;
}
FT_STATUS FT_Write(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToWrite,
                   DWORD *lpBytesWritten) {
  const FT_STATUS status =
      ActiveBackend()->Write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten);
  if (CallTraceOn()) {
    // Shows the bytes offered next to the number taken, so a short write can be seen in the trace.
    TraceCall("FT_Write " + TracedBytes(lpBuffer, dwBytesToWrite), status,
              status == FT_OK ? std::to_string(*lpBytesWritten) + " taken" : "");
  }
  return status;
}
FT_STATUS FT_Purge(FT_HANDLE ftHandle, ULONG Mask) {
  const AdapterBackend *backend = ActiveBackend();
  // Having nothing to purge is a success, so callers need no special case; the trace marks it
  // "(none)".
  const FT_STATUS status = backend->Purge == nullptr ? FT_OK : backend->Purge(ftHandle, Mask);
  if (CallTraceOn()) TraceCall("FT_Purge", status, backend->Purge == nullptr ? "(none)" : "");
  return status;
}

namespace {

std::string CannotDrive(const AdapterBackend *backend) {
  return std::string("the ") + backend->name + " backend cannot drive the control lines";
}

// -v: a line change as "lines +dtr-rts" or "break on"; a failure with its reason.
bool Traced(const std::string &call, bool done, const std::string &why) {
  // The line calls give only true or false, so the trace stands in FT_OTHER_ERROR for any failure.
  // The result passes through unchanged, which lets callers return this call directly.
  if (CallTraceOn()) TraceCall(call, done ? FT_OK : FT_OTHER_ERROR, done ? "" : why);
  return done;
}

}  // namespace

bool ChangeControlLines(FT_HANDLE handle, unsigned assertLines, unsigned releaseLines,
                        std::string *why) {
  const AdapterBackend *backend = ActiveBackend();
  std::string call = "lines ";
  if (assertLines & kLineDtr) call += "+dtr";
  if (assertLines & kLineRts) call += "+rts";
  if (releaseLines & kLineDtr) call += "-dtr";
  if (releaseLines & kLineRts) call += "-rts";
  if (backend->ChangeLines == nullptr) {
    *why = CannotDrive(backend);
    // A refusal for want of the entry is traced like a failed call, with the same reason the
    // caller gets.
    return Traced(call, false, *why);
  }
  // Traced takes the reason by reference, so it sees what ChangeLines wrote there whichever
  // argument is evaluated first. Passed by value, the text could be copied before the call filled
  // it.
  return Traced(call, backend->ChangeLines(handle, assertLines, releaseLines, why), *why);
}

bool SetLineBreak(FT_HANDLE handle, bool on, std::string *why) {
  const AdapterBackend *backend = ActiveBackend();
  const std::string call = on ? "break on" : "break off";
  if (backend->SetBreak == nullptr) {
    *why = CannotDrive(backend);
    return Traced(call, false, *why);
  }
  // Relies on the same by-reference reason as ChangeControlLines.
  return Traced(call, backend->SetBreak(handle, on, why), *why);
}
