// Line settings of an adapter tty: raw 8N1, no flow control, one speed.
#pragma once

#include <termios.h>

// The speed HEXFLASH_BAUD names (unset or empty: 9600, the adapter's own
// default after a reset). False for a rate that is not a standard one, or
// not a rate at all.
bool BaudFromEnvironment(speed_t *speed);

// Raw, 8 data bits, no parity, 1 stop bit, no flow control, modem lines
// ignored, reads return what is there (the backend waits with poll).
bool ApplyLineSettings(int fd, speed_t speed);
