// Line settings of an adapter tty: raw 8N1, no flow control, one speed.
#pragma once

#include <termios.h>

#include <cstdint>

// The termios speed of BAUD; false for a rate that is not a standard one.
bool SpeedOfBaud(uint32_t baud, speed_t *speed);

// Raw, 8 data bits, no parity, 1 stop bit, no flow control, modem lines
// ignored, reads return what is there (the backend waits with poll).
bool ApplyLineSettings(int fd, speed_t speed);
