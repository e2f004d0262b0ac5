#include "driver/interrupt.h"

#include <csignal>
#include <cstdlib>

#include "link/ft_device.h"
#include "link/stop_request.h"

namespace {

const int kStopSignals[] = {
    SIGINT, SIGTERM,
#if defined(SIGHUP)
    SIGHUP,
#endif
};

void OnStopSignal(int sig) {
#if defined(_WIN32)
  std::signal(sig, OnStopSignal);  // the handler is reset on each delivery there
#else
  (void)sig;
#endif
  if (!StopRequested()) {
    RequestStop();
    return;
  }
  // Asked twice: give the port back so the next run can open it, then go.
  // The main line is waiting on the adapter at this point, not inside it.
  ftDevice.Close();
  std::_Exit(0);
}

}  // namespace

void CatchStopSignals() {
  for (int sig : kStopSignals) std::signal(sig, OnStopSignal);
}
