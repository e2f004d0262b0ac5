/*
 * Puts the modem-line and break ioctls of a tty into a table of functions that can be swapped as a
 * whole. The installed pointer is borrowed, so its table must stay valid until another or nullptr
 * replaces it.
 */
#include "link/adapters/serial_modem_posix.h"

#include <sys/ioctl.h>
#include <termios.h>

#include "link/adapters/control_lines.h"

namespace {

int Get(int fd, int *bits) { return ioctl(fd, TIOCMGET, bits); }
int Bis(int fd, int bits) { return ioctl(fd, TIOCMBIS, &bits); }
int Bic(int fd, int bits) { return ioctl(fd, TIOCMBIC, &bits); }
int Set(int fd, int bits) { return ioctl(fd, TIOCMSET, &bits); }
int BreakOn(int fd) { return ioctl(fd, TIOCSBRK); }
int BreakOff(int fd) { return ioctl(fd, TIOCCBRK); }

const ModemLineCalls kSystem = {Get, Bis, Bic, Set, BreakOn, BreakOff};
const ModemLineCalls *installed = nullptr;

}  // namespace

const ModemLineCalls &SystemModemLineCalls() { return kSystem; }

const ModemLineCalls &ModemLineCallsInUse() {
  return installed != nullptr ? *installed : kSystem;
}

void UseModemLineCalls(const ModemLineCalls *calls) { installed = calls; }

// Bits other than these two are ignored, and 0 gives 0; both lines together give TIOCM_DTR |
// TIOCM_RTS.
int ModemBits(unsigned lines) {
  return ((lines & kLineDtr) != 0 ? TIOCM_DTR : 0) | ((lines & kLineRts) != 0 ? TIOCM_RTS : 0);
}
