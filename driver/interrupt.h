// Ctrl-C, kill and a closed terminal end a run between commands, not in the
// middle of one.
#pragma once

// SIGINT, SIGTERM and (where they exist) SIGHUP and SIGBREAK (Ctrl-Break):
// the first asks the run to stop after the command in progress; a second
// closes the port and ends the process at once with status 0. A closed
// console window on Windows asks as the first does.
void CatchStopSignals();

// Until then the same signals end the tool at once, as by default, but
// leave the run's record behind ("interrupted"), so a slot whose gang died
// early is not left with an empty record.
void RecordStopSignals();
