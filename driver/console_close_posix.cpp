#include "driver/console_close.h"

// SIGHUP, caught with the other stop signals, is the closed terminal here.
void StopOnConsoleClose(void (*)()) {}
