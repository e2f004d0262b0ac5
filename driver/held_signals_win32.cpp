#include "driver/held_signals.h"

void TakeHeldStopSignals() {}
