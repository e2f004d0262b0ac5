#include "link/stop_request.h"

#include <csignal>

#include "link/ft_device.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
bool stopEndsWait = false;

}  // namespace

void RequestStop() { stopRequested = 1; }
bool StopRequested() { return stopRequested != 0; }
void ClearStopRequest() { stopRequested = 0; }
void SetStopEndsWait(bool on) { stopEndsWait = on; }
bool StopEndsWait() { return stopEndsWait; }

bool StopRecorded(FtDevice *link) {
  if (!StopRequested()) return false;
  link->SetError("%s", kStopErrorText);
  return true;
}
