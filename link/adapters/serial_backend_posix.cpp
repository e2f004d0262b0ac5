// The adapter backend over POSIX ttys: termios for the line, poll for the
// time-outs, flock and TIOCEXCL so one port serves one run at a time.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "link/adapters/adapter_info.h"
#include "link/adapters/backend.h"
#include "link/adapters/control_lines.h"
#include "link/adapters/failure_words.h"
#include "link/adapters/read_pace.h"
#include "link/adapters/serial_io_posix.h"
#include "link/adapters/serial_latency_posix.h"
#include "link/adapters/serial_line_posix.h"
#include "link/adapters/serial_modem_posix.h"
#include "link/adapters/serial_ports_posix.h"
#include "link/stop_request.h"

namespace {

// What the link was told: the ports, the serial number, the rate, the
// latency wish.
LinkSettings settings;

// The descriptor of the port open now, for a release from a signal handler.
volatile std::sig_atomic_t openFd = -1;

// The port the last successful open opened; plain storage, read by whoever
// reports on the run.
bool opened = false;
AdapterInfo lastOpened;
bool gone = false;  // it went away under a read or write since

// What a handle points to. Nothing here has a destructor to run, so the
// exit-time close works whatever order static objects go in.
struct SerialPort {
  int fd;
  speed_t speed;
  ULONG readTimeoutMs;
  ULONG writeTimeoutMs;
  bool latencySet;    // this run set the low-latency flag: restore at close
  int savedFlags;
  bool linesChecked;  // TIOCMGET answered once since the open
  ReadPace pace;      // how long a read of many bytes may sleep between looks
  // Written since the last read, and when the first of it began: the time
  // its reply takes to come tells how fast the line is.
  uint32_t sentBytes;
  int64_t sentAtNs;
};

// Until FT_SetTimeouts says otherwise. Finite, so a caller whose set-up
// failed still never waits for ever.
constexpr ULONG kDefaultTimeoutMs = 5000;
// A run that was told to stop finishes its command before it lets go of the
// port (a row at 2400 baud takes over a second): a port held that briefly is
// waited for, not called busy.
constexpr int kBusyWaitMs = 3000;
constexpr int kBusyPollMs = 50;

// Opens and locks the port, waiting up to kBusyWaitMs while another run holds
// it (EBUSY from its exclusive flag, EWOULDBLOCK from its lock). -1 with errno.
int OpenAndLock(const std::string &port) {
  for (int waited = 0;; waited += kBusyPollMs) {
    int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    const int error = errno;
    if (fd >= 0) close(fd);
    if ((error != EBUSY && error != EWOULDBLOCK) || waited >= kBusyWaitMs) {
      errno = error;
      return -1;
    }
    usleep(kBusyPollMs * 1000);
  }
}

SerialPort *PortOf(FT_HANDLE h) { return static_cast<SerialPort *>(h); }

int64_t NowMs(const SerialIoCalls &io) { return io.nowNs() / 1000000; }

int RemainingMs(const SerialIoCalls &io, int64_t deadline) {
  int64_t left = deadline - NowMs(io);
  if (left <= 0) return 0;
  return left >= INT_MAX ? INT_MAX - 1 : static_cast<int>(left);
}

enum class Wait { Ready, TimedOut, HungUp };

// Waits for `events` on the port until the deadline. A hang-up or error on the
// line ends the wait at once; readable data that came before it is still Ready.
// A stop the wait may end on ends it as the deadline would: the signal cuts
// poll short, and the slice bounds one that came just before poll began.
Wait WaitFor(const SerialIoCalls &io, int fd, short events, int64_t deadline) {
  for (;;) {
    const bool stoppable = StopEndsWait();
    if (stoppable && StopRequested()) return Wait::TimedOut;
    pollfd p = {fd, events, 0};
    // One extra millisecond: poll's whole milliseconds must not end short.
    int left = RemainingMs(io, deadline);
    if (stoppable && left > static_cast<int>(kStopSliceMs)) left = kStopSliceMs;
    int n = io.poll(&p, 1, left == 0 ? 0 : left + 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::HungUp;
    }
    if (n > 0) {
      if (p.revents & events) return Wait::Ready;
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::HungUp;
    }
    if (RemainingMs(io, deadline) == 0) return Wait::TimedOut;
  }
}

// The errors of a tty whose USB device was unplugged or whose line hung up.
bool DeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// A failed transfer; one on an adapter that went away is reported as such.
FT_STATUS IoError(bool lineGone) {
  if (lineGone) gone = true;
  return FT_IO_ERROR;
}

FT_STATUS ListDevices(void *pArg1, void *, DWORD Flags) {
  if (Flags != FT_LIST_NUMBER_ONLY || pArg1 == nullptr) return FT_INVALID_PARAMETER;
  *static_cast<DWORD *>(pArg1) = static_cast<DWORD>(SerialPortList(settings).size());
  return FT_OK;
}

FT_STATUS Open(int deviceNumber, FT_HANDLE *pHandle) {
  if (pHandle == nullptr) return FT_INVALID_PARAMETER;
  std::vector<AdapterInfo> ports = SerialAdapters(settings);
  if (deviceNumber < 0 || static_cast<size_t>(deviceNumber) >= ports.size())
    return FT_DEVICE_NOT_FOUND;
  const AdapterInfo &chosen = ports[static_cast<size_t>(deviceNumber)];
  // Checked before the first open; a table configured by hand may still
  // name a rate the tty cannot take.
  speed_t speed;
  const uint32_t baud = settings.baud;
  if (!SpeedOfBaud(baud, &speed)) {
    Diagnose(chosen.port, "cannot be set to " + std::to_string(baud) + " baud");
    return FT_INVALID_PARAMETER;
  }

  // Non-blocking so a tty waiting for carrier cannot stall the open; all
  // waiting afterwards is done with poll. flock stops a second open even by
  // root, who passes TIOCEXCL by.
  int fd = OpenAndLock(chosen.port);
  if (fd < 0) {
    const int error = errno;
    Diagnose(chosen.port, OpenErrorCause(error));
    return error == ENOENT ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
  }
  if (ioctl(fd, TIOCEXCL) != 0 || !ApplyLineSettings(fd, speed)) {
    Diagnose(chosen.port, OpenErrorCause(errno));
    ioctl(fd, TIOCNXCL);
    close(fd);
    return FT_DEVICE_NOT_OPENED;
  }
  int saved = 0;
  const bool latencySet =
      settings.lowLatency && RequestLowLatency(fd, SerialFlagCallsInUse(), &saved);
  tcflush(fd, TCIOFLUSH);
  *pHandle = new SerialPort{fd,         speed, kDefaultTimeoutMs, kDefaultTimeoutMs,
                            latencySet, saved, false,             PaceForBaud(baud),
                            0,          0};
  openFd = fd;
  lastOpened = chosen;
  opened = true;
  gone = false;
  return FT_OK;
}

FT_STATUS Close(FT_HANDLE ftHandle) {
  SerialPort *port = PortOf(ftHandle);
  if (port == nullptr) return FT_INVALID_HANDLE;
  // The exclusive flag lives on the tty, not on this descriptor: clear it, or
  // the next open of a tty someone else keeps open fails for non-root users.
  openFd = -1;
  if (port->latencySet) RestoreLatency(port->fd, SerialFlagCallsInUse(), port->savedFlags);
  ioctl(port->fd, TIOCNXCL);
  flock(port->fd, LOCK_UN);
  close(port->fd);
  delete port;
  return FT_OK;
}

FT_STATUS SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout) {
  SerialPort *port = PortOf(ftHandle);
  if (port == nullptr) return FT_INVALID_HANDLE;
  port->readTimeoutMs = ReadTimeout;
  port->writeTimeoutMs = WriteTimeout;
  return FT_OK;
}

FT_STATUS ResetPort(FT_HANDLE ftHandle) {
  SerialPort *port = PortOf(ftHandle);
  if (port == nullptr) return FT_INVALID_HANDLE;
  if (tcflush(port->fd, TCIOFLUSH) != 0) return FT_IO_ERROR;
  return ApplyLineSettings(port->fd, port->speed) ? FT_OK : FT_IO_ERROR;
}

// Between the bytes of one read: sleeps until the rest can be there, then
// notes what came meanwhile. A signal ends the sleep early, which only means
// an earlier look; a wait a stop may end sleeps no longer than a slice. The
// wait for the next byte (and a hang-up, and the stop) is WaitFor's.
void NapForTheRest(const SerialIoCalls &io, SerialPort *port, DWORD remaining, DWORD afterFirst,
                   int64_t firstNs, int64_t deadlineMs) {
  const int64_t start = io.nowNs();
  int64_t nap = NapBeforeLooking(port->pace, remaining, afterFirst, start - firstNs,
                                 deadlineMs * 1000000 - start);
  constexpr int64_t kSliceNs = static_cast<int64_t>(kStopSliceMs) * 1000000;
  if (StopEndsWait() && nap > kSliceNs) nap = kSliceNs;
  if (nap <= 0) return;
  io.sleepNs(nap);
  int queued = 0;
  if (io.queued(port->fd, &queued) != 0 || queued < 0) return;
  const int64_t now = io.nowNs();
  const uint32_t arrived = static_cast<uint32_t>(queued);
  NoteNap(&port->pace, nap, now - start, remaining, arrived,
          afterFirst - remaining + arrived, now - firstNs);
}

FT_STATUS Read(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToRead, DWORD *lpBytesReturned) {
  if (lpBytesReturned == nullptr) return FT_INVALID_PARAMETER;
  *lpBytesReturned = 0;
  SerialPort *port = PortOf(ftHandle);
  if (port == nullptr) return FT_INVALID_HANDLE;
  uint8_t *out = static_cast<uint8_t *>(lpBuffer);
  const SerialIoCalls &io = SerialIoCallsInUse();
  const int64_t deadline = NowMs(io) + port->readTimeoutMs;
  const uint32_t sent = port->sentBytes;
  port->sentBytes = 0;
  DWORD got = 0;
  // The first look that found bytes, and how many: the rest is timed from it.
  int64_t firstNs = 0;
  DWORD firstCount = 0;
  while (got < dwBytesToRead) {
    Wait w = WaitFor(io, port->fd, POLLIN, deadline);
    if (w == Wait::TimedOut) break;
    if (w == Wait::HungUp) {
      *lpBytesReturned = got;
      return IoError(true);
    }
    ssize_t n = io.read(port->fd, out + got, dwBytesToRead - got);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Readable yet nothing to read: a hung-up line, not a time-out.
    if (n <= 0) {
      *lpBytesReturned = got;
      return IoError(n == 0 || DeviceGone(errno));
    }
    if (got == 0) {
      firstNs = io.nowNs();
      firstCount = static_cast<DWORD>(n);
      if (sent > 0) NoteReply(&port->pace, firstNs - port->sentAtNs, sent + firstCount);
    }
    got += static_cast<DWORD>(n);
    if (got < dwBytesToRead)
      NapForTheRest(io, port, dwBytesToRead - got, dwBytesToRead - firstCount, firstNs, deadline);
  }
  *lpBytesReturned = got;
  return FT_OK;
}

FT_STATUS Write(FT_HANDLE ftHandle, void *lpBuffer, DWORD dwBytesToWrite, DWORD *lpBytesWritten) {
  if (lpBytesWritten == nullptr) return FT_INVALID_PARAMETER;
  *lpBytesWritten = 0;
  SerialPort *port = PortOf(ftHandle);
  if (port == nullptr) return FT_INVALID_HANDLE;
  const uint8_t *in = static_cast<const uint8_t *>(lpBuffer);
  const SerialIoCalls &io = SerialIoCallsInUse();
  const int64_t startNs = io.nowNs();
  const int64_t deadline = startNs / 1000000 + port->writeTimeoutMs;
  DWORD took = 0;
  while (took < dwBytesToWrite) {
    ssize_t n = io.write(port->fd, in + took, dwBytesToWrite - took);
    if (n > 0) {
      took += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      *lpBytesWritten = took;
      return IoError(DeviceGone(errno));
    }
    Wait w = WaitFor(io, port->fd, POLLOUT, deadline);
    if (w == Wait::TimedOut) break;
    if (w == Wait::HungUp) {
      *lpBytesWritten = took;
      return IoError(true);
    }
  }
  *lpBytesWritten = took;
  if (took > 0) {
    if (port->sentBytes == 0) port->sentAtNs = startNs;
    port->sentBytes += took;
  }
  return FT_OK;
}

FT_STATUS Purge(FT_HANDLE ftHandle, ULONG Mask) {
  SerialPort *port = PortOf(ftHandle);
  if (port == nullptr) return FT_INVALID_HANDLE;
  if ((Mask & FT_PURGE_RX) != 0 && tcflush(port->fd, TCIFLUSH) != 0) return FT_IO_ERROR;
  return FT_OK;
}

// The ioctl's name and the system's reason; a tty without modem lines (a
// pseudo-terminal has none) answers ENOTTY or EINVAL.
bool LineCallFailed(const char *call, int error, std::string *why) {
  *why = std::string(call) + ": " + std::strerror(error);
  if (error == ENOTTY || error == EINVAL)
    *why += " (the port has no modem lines; a pseudo-terminal has none)";
  return false;
}

// The open port a line call is for. A port without lines says so to
// TIOCMGET, asked once per open before the first change, so a sequence fails
// before it has moved anything: a pty takes a break without a word and does
// nothing with it. *known: *bits holds the lines as that answer gave them.
SerialPort *PortWithLines(FT_HANDLE ftHandle, int *bits, bool *known, std::string *why) {
  SerialPort *port = PortOf(ftHandle);
  *known = false;
  if (port == nullptr) {
    *why = "no port is open";
    return nullptr;
  }
  if (port->linesChecked) return port;
  if (ModemLineCallsInUse().get(port->fd, bits) != 0) {
    LineCallFailed("TIOCMGET", errno, why);
    return nullptr;
  }
  port->linesChecked = true;
  *known = true;
  return port;
}

bool ChangeLines(FT_HANDLE ftHandle, unsigned assertLines, unsigned releaseLines, std::string *why) {
  int bits = 0;
  bool known = false;
  SerialPort *port = PortWithLines(ftHandle, &bits, &known, why);
  if (port == nullptr) return false;
  const ModemLineCalls &calls = ModemLineCallsInUse();
  const int up = ModemBits(assertLines);
  const int down = ModemBits(releaseLines);
  if (up != 0 && down != 0) {
    // One line up and the other down in one call: all the lines as they are,
    // with these two changed.
    if (!known && calls.get(port->fd, &bits) != 0) return LineCallFailed("TIOCMGET", errno, why);
    if (calls.set(port->fd, (bits | up) & ~down) != 0) return LineCallFailed("TIOCMSET", errno, why);
    return true;
  }
  if (up != 0 && calls.bis(port->fd, up) != 0) return LineCallFailed("TIOCMBIS", errno, why);
  if (down != 0 && calls.bic(port->fd, down) != 0) return LineCallFailed("TIOCMBIC", errno, why);
  return true;
}

bool SetBreak(FT_HANDLE ftHandle, bool on, std::string *why) {
  int bits = 0;
  bool known = false;
  SerialPort *port = PortWithLines(ftHandle, &bits, &known, why);
  if (port == nullptr) return false;
  const ModemLineCalls &calls = ModemLineCallsInUse();
  if (on && calls.breakOn(port->fd) != 0) return LineCallFailed("TIOCSBRK", errno, why);
  if (!on && calls.breakOff(port->fd) != 0) return LineCallFailed("TIOCCBRK", errno, why);
  return true;
}

bool Adapters(std::vector<AdapterInfo> *out) {
  *out = SerialAdapters(settings);
  return true;
}

bool LastOpened(AdapterInfo *info) {
  if (opened && info != nullptr) *info = lastOpened;
  return opened;
}

bool Gone() { return gone; }

void Configure(const LinkSettings &given) { settings = given; }

bool TakesRate(uint32_t baud) {
  speed_t speed;
  return SpeedOfBaud(baud, &speed);
}

void ReleaseForExit() {
  const int fd = openFd;
  // Only a system call: the flock and the descriptor go with the process.
  if (fd >= 0) ioctl(fd, TIOCNXCL);
}

const AdapterBackend kSerial = {"serial", ListDevices, Open,     Close,      SetTimeouts, ResetPort,
                                Read,     Write,       Purge,    Adapters,   LastOpened,  Gone,
                                ReleaseForExit, false, ChangeLines, SetBreak, Configure, TakesRate};

}  // namespace

const AdapterBackend *SerialBackend() { return &kSerial; }
