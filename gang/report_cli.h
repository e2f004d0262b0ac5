// hexflash-gang --report SOURCE...: the supervisor's report of what the
// run records say, on standard output and, with --html FILE, as a page.
#pragma once

// True when the gang's command line asks for the report (it starts with
// --report or one of the report's own options).
bool IsReportCommand(int argc, char **argv);

// Exit status 0 when every source was read, 2 when one could not be (or the
// command line or the page failed).
int ReportMain(int argc, char **argv);

extern const char kReportUsage[];
