#include "tests/support/scripted_adapter.h"

#include <cstring>

#include "link/adapters/adapter_info.h"
#include "link/adapters/control_lines.h"
#include "link/ft_device.h"

namespace {

ScriptedBus bus;
// What the backend table reports on: the port last opened and whether it
// went away since.
bool opened = false;
int lastOpened = 0;
bool gone = false;

// A handle is 1 + the port index, so it is never null.
int PortOf(FT_HANDLE h) {
  intptr_t v = reinterpret_cast<intptr_t>(h) - 1;
  if (h == nullptr || v < 0 || v >= static_cast<intptr_t>(bus.ports.size())) return -1;
  return static_cast<int>(v);
}

void Event(const char *what, int port) {
  bus.events.push_back(std::string(what) + " " + std::to_string(port));
}

// A failed transfer: the two statuses the vendor's library gives for an
// unplugged adapter say so upward, as the d2xx backend does.
FT_STATUS Failed(FT_STATUS status) {
  if (status == FT_IO_ERROR || status == FT_DEVICE_NOT_FOUND) gone = true;
  return status;
}

FT_STATUS ListDevices(void *pArg1, void *, DWORD Flags) {
  if (bus.listStatus != FT_OK) return bus.listStatus;
  if (Flags != FT_LIST_NUMBER_ONLY || pArg1 == nullptr) return FT_INVALID_PARAMETER;
  *static_cast<DWORD *>(pArg1) = static_cast<DWORD>(bus.ports.size());
  return FT_OK;
}

FT_STATUS Open(int k, FT_HANDLE *h) {
  if (k < 0 || k >= static_cast<int>(bus.ports.size())) return FT_DEVICE_NOT_FOUND;
  Event("open", k);
  if (bus.ports[k].openStatus != FT_OK) {
    // Some libraries write into the handle even when the open fails.
    if (bus.ports[k].failedOpenHandle != nullptr) *h = bus.ports[k].failedOpenHandle;
    return bus.ports[k].openStatus;
  }
  *h = reinterpret_cast<FT_HANDLE>(static_cast<intptr_t>(k) + 1);
  ++bus.openHandles;
  opened = true;
  lastOpened = k;
  gone = false;
  return FT_OK;
}

FT_STATUS Close(FT_HANDLE h) {
  int k = PortOf(h);
  if (k < 0) return FT_INVALID_HANDLE;
  Event("close", k);
  --bus.openHandles;
  if (bus.onClose) bus.onClose();
  return FT_OK;
}

FT_STATUS SetTimeouts(FT_HANDLE h, ULONG rd, ULONG wr) {
  int k = PortOf(h);
  if (k < 0) return FT_INVALID_HANDLE;
  Event("timeouts", k);
  ScriptedPort &p = bus.ports[k];
  if (p.setTimeoutsStatus != FT_OK) return p.setTimeoutsStatus;
  p.readTimeout = rd;
  p.writeTimeout = wr;
  return FT_OK;
}

FT_STATUS ResetPort(FT_HANDLE h) {
  int k = PortOf(h);
  if (k < 0) return FT_INVALID_HANDLE;
  Event("reset", k);
  return bus.ports[k].resetStatus;
}

FT_STATUS Read(FT_HANDLE h, void *buf, DWORD want, DWORD *got) {
  int k = PortOf(h);
  *got = 0;
  if (k < 0) return FT_INVALID_HANDLE;
  ScriptedPort &p = bus.ports[k];
  int call = p.readCalls++;
  auto fault = p.readFaults.find(call);
  if (fault != p.readFaults.end()) return Failed(fault->second);
  uint8_t *out = static_cast<uint8_t *>(buf);
  while (*got < want && !p.replies.empty()) {
    out[(*got)++] = p.replies.front();
    p.replies.pop_front();
  }
  auto report = p.readReports.find(call);
  if (report != p.readReports.end()) *got = report->second;
  return FT_OK;
}

FT_STATUS Write(FT_HANDLE h, void *buf, DWORD n, DWORD *took) {
  int k = PortOf(h);
  *took = 0;
  if (k < 0) return FT_INVALID_HANDLE;
  ScriptedPort &p = bus.ports[k];
  int call = p.writeCalls++;
  DWORD accept = n;
  auto fault = p.writeFaults.find(call);
  if (fault != p.writeFaults.end()) {
    if (fault->second.status != FT_OK) return Failed(fault->second.status);
    accept = fault->second.taken < n ? fault->second.taken : n;
  }
  const uint8_t *in = static_cast<const uint8_t *>(buf);
  p.written.insert(p.written.end(), in, in + accept);
  *took = fault != p.writeFaults.end() ? fault->second.taken : accept;
  if (p.onWrite) p.onWrite(p, in, accept);
  return FT_OK;
}

// Not an event: a purge changes nothing a scripted port holds (its replies
// are queued before the run). Counted, with the write count at the time.
FT_STATUS Purge(FT_HANDLE h, ULONG mask) {
  int k = PortOf(h);
  if (k < 0) return FT_INVALID_HANDLE;
  ScriptedPort &p = bus.ports[k];
  p.purges.push_back({mask, p.writeCalls});
  return p.purgeStatus;
}

// Control-line calls are events ("lines 0 +dtr-rts", "break 0 on") and are
// kept per port with the writes and purges before them.
bool LineCall(FT_HANDLE h, const std::string &what, std::string *why) {
  int k = PortOf(h);
  if (k < 0) {
    *why = "invalid handle";
    return false;
  }
  ScriptedPort &p = bus.ports[k];
  bus.events.push_back(what.substr(0, what.find(' ')) + " " + std::to_string(k) +
                       what.substr(what.find(' ')));
  p.lineCalls.push_back({what.substr(what.find(' ') + 1), p.writeCalls, p.purges.size()});
  if (p.linesFailure.empty()) return true;
  *why = p.linesFailure;
  return false;
}

bool ChangeLines(FT_HANDLE h, unsigned up, unsigned down, std::string *why) {
  std::string what = "lines ";
  if (up & kLineDtr) what += "+dtr";
  if (up & kLineRts) what += "+rts";
  if (down & kLineDtr) what += "-dtr";
  if (down & kLineRts) what += "-rts";
  return LineCall(h, what, why);
}

bool SetBreak(FT_HANDLE h, bool on, std::string *why) {
  return LineCall(h, on ? "break on" : "break off", why);
}

bool LastOpened(AdapterInfo *info) {
  if (opened && info != nullptr) *info = {"scripted:" + std::to_string(lastOpened), "", "", lastOpened};
  return opened;
}

bool Gone() { return gone; }

// Nothing to list, release or configure beyond the FT_* calls; any rate.
const AdapterBackend kScripted = {"scripted", ListDevices, Open,    Close,      SetTimeouts, ResetPort,
                                  Read,       Write,       Purge,   nullptr,    LastOpened,  Gone,
                                  nullptr,    false,       ChangeLines, SetBreak, nullptr,   nullptr};

}  // namespace

ScriptedBus &InstallScriptedBus(int portCount) {
  bus = ScriptedBus();
  bus.ports.resize(portCount);
  opened = false;
  gone = false;
  SetActiveBackend(&kScripted);
  return bus;
}

ScriptedBus &Bus() { return bus; }

void UninstallScriptedBus() { SetActiveBackend(nullptr); }

ScopedScriptedBus::ScopedScriptedBus(int portCount) : bus_(InstallScriptedBus(portCount)) {}

ScopedScriptedBus::~ScopedScriptedBus() {
  if (ftDevice.ftHandle != nullptr) ftDevice.Close();
  UninstallScriptedBus();
}
