#include "link/stop_request.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
bool stopEndsWait = false;

}  // namespace

void RequestStop() { stopRequested = 1; }
bool StopRequested() { return stopRequested != 0; }
void ClearStopRequest() { stopRequested = 0; }
void SetStopEndsWait(bool on) { stopEndsWait = on; }
bool StopEndsWait() { return stopEndsWait; }
