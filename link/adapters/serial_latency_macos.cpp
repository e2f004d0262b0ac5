// macOS: the receive latency in microseconds. There is no call to read it
// back, so it is not restored, and there are no flags to get or set.
//
// Never compiled on this project's build and test machines (Linux, and
// MinGW for Windows): keep it in step with serial_latency_linux.cpp by hand.
#include <errno.h>
#include <sys/ioctl.h>

#include <IOKit/serial/ioss.h>

#include "link/adapters/serial_latency_posix.h"

namespace {

int NoFlags(int, void *) {
  errno = ENOTTY;
  return -1;
}

const SerialFlagCalls kSystem = {NoFlags, NoFlags};

}  // namespace

const SerialFlagCalls &SystemSerialFlagCalls() { return kSystem; }

bool RequestLowLatency(int fd, const SerialFlagCalls &, int *) {
  unsigned long microseconds = 1;
  ioctl(fd, IOSSDATALAT, &microseconds);
  return false;
}

void RestoreLatency(int, const SerialFlagCalls &, int) {}
