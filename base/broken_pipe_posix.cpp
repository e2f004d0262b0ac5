/*
 * Sets a process-wide disposition, which programs started through exec inherit too.
 */
#include "base/broken_pipe.h"

#include <signal.h>

void IgnoreBrokenPipeSignal() { signal(SIGPIPE, SIG_IGN); }
