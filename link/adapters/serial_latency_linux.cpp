// Linux: the low-latency flag of the tty's serial driver.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "link/adapters/serial_latency_posix.h"

namespace {

int GetFlags(int fd, void *serial) { return ioctl(fd, TIOCGSERIAL, static_cast<serial_struct *>(serial)); }
int SetFlags(int fd, void *serial) { return ioctl(fd, TIOCSSERIAL, static_cast<serial_struct *>(serial)); }

const SerialFlagCalls kSystem = {GetFlags, SetFlags};

}  // namespace

const SerialFlagCalls &SystemSerialFlagCalls() { return kSystem; }

bool RequestLowLatency(int fd, const SerialFlagCalls &calls, int *saved) {
  // *saved is also written when the set below fails, so it means something to the caller only
  // after a true result.
  serial_struct serial = {};
  if (calls.get(fd, &serial) != 0) return false;
  if (serial.flags & ASYNC_LOW_LATENCY) return false;  // already low: nothing to undo
  *saved = serial.flags;
  // The set takes the whole struct, so only this bit may differ from what was just read.
  serial.flags |= ASYNC_LOW_LATENCY;
  return calls.set(fd, &serial) == 0;
}

// Reads the struct afresh so that its other fields keep their present values; if that fails,
// nothing is written.
void RestoreLatency(int fd, const SerialFlagCalls &calls, int saved) {
  serial_struct serial = {};
  if (calls.get(fd, &serial) != 0) return;
  serial.flags = saved;
  calls.set(fd, &serial);
}
