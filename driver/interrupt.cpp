#include "driver/interrupt.h"

#include <csignal>
#include <cstdlib>

#include "base/replace_file.h"
#include "driver/run_log.h"
#include "link/adapters/backend.h"
#include "link/stop_request.h"

namespace {

// A failed run's status as the caller asked for it, set before any signal
// is caught: the handler can only pass it on.
volatile sig_atomic_t forcedExitStatus = 0;

const int kStopSignals[] = {
    SIGINT, SIGTERM,
#if defined(SIGHUP)
    SIGHUP,
#endif
};

void OnStopSignal(int sig) {
  // Some systems (Windows among them) reset the handler on each delivery;
  // setting it again is harmless where they do not.
  std::signal(sig, OnStopSignal);
  if (!StopRequested()) {
    RequestStop();
    return;
  }
  // Asked twice: go at once. Only what is safe in a handler is done here
  // (the main line may be anywhere, even inside Close); the system releases
  // the descriptors, the lock and the vendor library's handle at exit. The
  // run's record goes first, from a line kept ready for this.
  RunLogWriteInterrupted();
  ReleaseAdapterForExit();
  RemoveReplacementForExit();  // a read-out's file that will not be finished
  std::_Exit(forcedExitStatus);
}

// Before a port is open: the run's record is written, then the signal ends
// the tool as it would have (also while it reads a pipe that never ends).
void OnEarlyStopSignal(int sig) {
  RunLogWriteInterrupted();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void RecordStopSignals() {
  for (int sig : kStopSignals) std::signal(sig, OnEarlyStopSignal);
}

void SetStopExitStatus(int status) { forcedExitStatus = status; }

void CatchStopSignals() {
  for (int sig : kStopSignals) std::signal(sig, OnStopSignal);
}
