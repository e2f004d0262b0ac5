// A console window closed under a run (or the user logging off, the system
// shutting down). Windows sends no signal for it, as a closed terminal's
// SIGHUP does elsewhere.
#pragma once

// From now on such a close calls requestStop, as the first Ctrl-C does, and
// holds the close back while the run finishes its command and releases the
// port (Windows allows a few seconds). Nothing to do outside Windows.
void StopOnConsoleClose(void (*requestStop)());
