#include "link/adapters/serial_latency_posix.h"

#include <errno.h>
#include <sys/ioctl.h>

#if defined(__linux__)
#include <linux/serial.h>
#elif defined(__APPLE__)
#include <IOKit/serial/ioss.h>
#endif

namespace {

#if defined(__linux__)
int GetFlags(int fd, void *serial) { return ioctl(fd, TIOCGSERIAL, static_cast<serial_struct *>(serial)); }
int SetFlags(int fd, void *serial) { return ioctl(fd, TIOCSSERIAL, static_cast<serial_struct *>(serial)); }
#else
int GetFlags(int, void *) {
  errno = ENOTTY;
  return -1;
}
int SetFlags(int, void *) {
  errno = ENOTTY;
  return -1;
}
#endif

const SerialFlagCalls kSystem = {GetFlags, SetFlags};

}  // namespace

const SerialFlagCalls &SystemSerialFlagCalls() { return kSystem; }

#if defined(__linux__)

bool RequestLowLatency(int fd, const SerialFlagCalls &calls, int *saved) {
  serial_struct serial = {};
  if (calls.get(fd, &serial) != 0) return false;
  if (serial.flags & ASYNC_LOW_LATENCY) return false;  // already low: nothing to undo
  *saved = serial.flags;
  serial.flags |= ASYNC_LOW_LATENCY;
  return calls.set(fd, &serial) == 0;
}

void RestoreLatency(int fd, const SerialFlagCalls &calls, int saved) {
  serial_struct serial = {};
  if (calls.get(fd, &serial) != 0) return;
  serial.flags = saved;
  calls.set(fd, &serial);
}

#else

// macOS: the receive latency in microseconds. There is no call to read it
// back, so it is not restored.
bool RequestLowLatency(int fd, const SerialFlagCalls &, int *) {
#if defined(__APPLE__)
  unsigned long microseconds = 1;
  ioctl(fd, IOSSDATALAT, &microseconds);
#else
  (void)fd;
#endif
  return false;
}

void RestoreLatency(int, const SerialFlagCalls &, int) {}

#endif
