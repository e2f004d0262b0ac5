/*
 * Keeps the process-wide stop flag that the link's waits and commands poll, and a sleep that
 * checks it between slices.
 */
#include "link/stop_request.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// This type lets a signal handler store the flag without a torn write.
volatile std::sig_atomic_t stopRequested = 0;
bool stopEndsWait = false;

}  // namespace

void RequestStop() { stopRequested = 1; }
bool StopRequested() { return stopRequested != 0; }
void ClearStopRequest() { stopRequested = 0; }
void SetStopEndsWait(bool on) { stopEndsWait = on; }
bool StopEndsWait() { return stopEndsWait; }

void SleepUnlessStopped(unsigned ms) {
  for (unsigned waited = 0; waited < ms && !StopRequested(); waited += kStopSliceMs) {
    // The last slice is cut to the remainder: 50 ms sleeps 20, 20, then 10.
    const unsigned left = ms - waited;
    std::this_thread::sleep_for(std::chrono::milliseconds(left < kStopSliceMs ? left : kStopSliceMs));
  }
}
