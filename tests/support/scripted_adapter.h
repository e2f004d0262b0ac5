// An in-process adapter backend for what a tty cannot produce: chosen
// statuses, short writes, exact byte records. Tests set up the bus, run the
// link code, then look at what went on the wire.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/adapters/backend.h"

struct ScriptedWriteFault {
  FT_STATUS status = FT_OK;
  DWORD taken = 0;  // bytes reported written (used when status is FT_OK), even more than given
};

struct ScriptedPort {
  FT_STATUS openStatus = FT_OK;
  FT_HANDLE failedOpenHandle = nullptr;  // what a failed open leaves in the handle
  FT_STATUS setTimeoutsStatus = FT_OK;
  FT_STATUS resetStatus = FT_OK;
  FT_STATUS purgeStatus = FT_OK;

  std::vector<uint8_t> written;   // every byte taken by FT_Write, in order
  std::deque<uint8_t> replies;    // what FT_Read hands out; empty means time-out
  // Called after each accepted FT_Write with the bytes it took; may push replies.
  std::function<void(ScriptedPort &, const uint8_t *, size_t)> onWrite;

  std::map<int, ScriptedWriteFault> writeFaults;  // by 0-based FT_Write call on this port
  std::map<int, FT_STATUS> readFaults;            // by 0-based FT_Read call on this port
  std::map<int, DWORD> readReports;  // by FT_Read call: the count reported instead (FT_OK)

  struct PurgeCall {
    ULONG mask;
    int writesBefore;  // FT_Write calls made on this port before the purge
  };
  std::vector<PurgeCall> purges;
  // Control-line calls: "+dtr", "+dtr+rts", "-rts", "break on", ...
  struct LineCall {
    std::string what;
    int writesBefore;
    size_t purgesBefore;
  };
  std::vector<LineCall> lineCalls;
  std::string linesFailure;  // non-empty: every line call fails for this reason
  int writeCalls = 0;
  int readCalls = 0;
  ULONG readTimeout = 0;
  ULONG writeTimeout = 0;
};

// Each port opens as "scripted:K", the name the link's diagnostics use.
struct ScriptedBus {
  FT_STATUS listStatus = FT_OK;
  std::vector<ScriptedPort> ports;
  // "open 0", "timeouts 0", "reset 0", "close 0", ... in call order.
  std::vector<std::string> events;
  int openHandles = 0;
  std::function<void()> onClose;
};

// Resets the bus to `portCount` well-behaved ports and makes it the active backend.
ScriptedBus &InstallScriptedBus(int portCount);
ScriptedBus &Bus();
// Back to the backend the environment picks.
void UninstallScriptedBus();

// A scripted bus for one scope: installed with `portCount` ports, and on
// the way out the link closed if it is still open and the environment's
// backend back, however the test ends.
class ScopedScriptedBus {
 public:
  explicit ScopedScriptedBus(int portCount);
  ~ScopedScriptedBus();
  ScopedScriptedBus(const ScopedScriptedBus &) = delete;
  ScopedScriptedBus &operator=(const ScopedScriptedBus &) = delete;

  ScriptedBus &bus() const { return bus_; }
  ScriptedBus *operator->() const { return &bus_; }

 private:
  ScriptedBus &bus_;
};
