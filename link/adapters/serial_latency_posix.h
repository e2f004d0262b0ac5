// The low-latency request of the tty backend. Linux: the ASYNC_LOW_LATENCY
// flag, set read-modify-write with TIOCGSERIAL/TIOCSSERIAL (a user flag, no
// privilege needed; ftdi_sio then runs the chip's timer at 1 ms) and cleared
// again at close when this run set it. macOS: IOSSDATALAT. Any failure
// (ENOTTY on a pseudo-terminal, EINVAL, EPERM, EIO) only means the adapter
// keeps its own latency.
#pragma once

// The two ioctls behind a seam, so the request can be tested on ttys that
// cannot take it. `flags` is serial_struct.flags; the rest of the struct is
// written back as read.
struct SerialFlagCalls {
  int (*get)(int fd, void *serial);  // TIOCGSERIAL into a serial_struct
  int (*set)(int fd, void *serial);  // TIOCSSERIAL from one
};

// The real ioctls (Linux); both fail with ENOTTY elsewhere.
const SerialFlagCalls &SystemSerialFlagCalls();

// The calls the serial backend's open and close use: the system's, unless a
// test installed its own (nullptr goes back to the system's).
const SerialFlagCalls &SerialFlagCallsInUse();
void UseSerialFlagCalls(const SerialFlagCalls *calls);

// Asks for low latency; true when this call set the flag, with the flags as
// they were in *saved, to be put back at close.
bool RequestLowLatency(int fd, const SerialFlagCalls &calls, int *saved);

// Puts the saved flags back (read-modify-write again).
void RestoreLatency(int fd, const SerialFlagCalls &calls, int saved);
