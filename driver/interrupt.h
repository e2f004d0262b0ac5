// Ctrl-C, kill and a closed terminal end a run between commands, not in the
// middle of one.
#pragma once

// SIGINT, SIGTERM and (where it exists) SIGHUP: the first asks the run to
// stop after the command in progress; a second closes the port and ends the
// process at once with the status SetStopExitStatus gave.
void CatchStopSignals();

// A failed run's status, the second signal's exit: 0, or 1 under
// --status=posix.
void SetStopExitStatus(int status);

// Until then the same signals end the tool at once, as by default, but
// leave the run's record behind ("interrupted"), so a slot whose gang died
// early is not left with an empty record.
void RecordStopSignals();
