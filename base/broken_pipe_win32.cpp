/*
 * Does nothing, so callers need no platform check of their own.
 */
#include "base/broken_pipe.h"

void IgnoreBrokenPipeSignal() {}
