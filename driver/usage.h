// The words the tool answers with something other than a run: --help, -h,
// --version and --list, each only as the single argument.
#pragma once

enum class InfoRequest { kNone, kHelp, kVersion, kList };

// kNone unless argv holds exactly one argument and it is one of the words.
InfoRequest TakeInfoRequest(int argc, char **argv);

// What --help prints after the banner.
extern const char kUsageText[];

// After a run with no file named (no arguments, or a mode alone) whose
// default file could not be opened: one line on standard error with the
// usage form and where to read more.
void HintDefaultFile(int argc, const char *shownPath);
