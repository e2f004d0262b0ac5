// The tty backend's control lines: TIOCMGET/TIOCMBIS/TIOCMBIC/TIOCMSET for
// DTR and RTS, TIOCSBRK/TIOCCBRK for the break. Behind a seam, as the
// latency flags are, so a test sees every call, its order and its spacing on
// a tty that has no lines of its own.
#pragma once

// Each returns what ioctl returns (0, or -1 with errno). `bits` are TIOCM_*.
struct ModemLineCalls {
  int (*get)(int fd, int *bits);  // TIOCMGET
  int (*bis)(int fd, int bits);   // TIOCMBIS: assert these
  int (*bic)(int fd, int bits);   // TIOCMBIC: release these
  int (*set)(int fd, int bits);   // TIOCMSET: exactly these
  int (*breakOn)(int fd);         // TIOCSBRK
  int (*breakOff)(int fd);        // TIOCCBRK
};

const ModemLineCalls &SystemModemLineCalls();

// The calls the serial backend uses: the system's, unless a test installed
// its own (nullptr goes back to the system's).
const ModemLineCalls &ModemLineCallsInUse();
void UseModemLineCalls(const ModemLineCalls *calls);

// The TIOCM_* bits of the link's kLineDtr/kLineRts.
int ModemBits(unsigned lines);
