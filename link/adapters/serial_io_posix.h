// The system calls of the tty backend's reads and writes: the wait, the
// transfer, the count of bytes waiting, the clock and the sleep between
// looks. Behind a seam, as the control lines are, so a test drives the real
// read loop over a line of a virtual clock: what the loop does with bytes
// that arrive in bursts at a rate of their own, and when it wakes.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>

struct SerialIoCalls {
  int (*poll)(pollfd *fds, nfds_t count, int timeoutMs);  // -1 with errno, as poll
  ssize_t (*read)(int fd, void *buffer, size_t count);
  ssize_t (*write)(int fd, const void *buffer, size_t count);
  int (*queued)(int fd, int *bytes);  // FIONREAD: 0, or -1 with errno
  int64_t (*nowNs)();                 // CLOCK_MONOTONIC
  void (*sleepNs)(int64_t ns);        // a signal may end it early
};

const SerialIoCalls &SystemSerialIoCalls();

// The calls the serial backend's reads and writes use: the system's, unless
// a test installed its own (nullptr goes back to the system's).
const SerialIoCalls &SerialIoCallsInUse();
void UseSerialIoCalls(const SerialIoCalls *calls);
