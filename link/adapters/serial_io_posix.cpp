#include "link/adapters/serial_io_posix.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

int Queued(int fd, int *bytes) { return ioctl(fd, FIONREAD, bytes); }

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepNs(int64_t ns) {
  timespec ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&ts, nullptr);
}

const SerialIoCalls kSystem = {::poll, ::read, ::write, Queued, NowNs, SleepNs};
const SerialIoCalls *installed = nullptr;

}  // namespace

const SerialIoCalls &SystemSerialIoCalls() { return kSystem; }

const SerialIoCalls &SerialIoCallsInUse() { return installed != nullptr ? *installed : kSystem; }

void UseSerialIoCalls(const SerialIoCalls *calls) { installed = calls; }
