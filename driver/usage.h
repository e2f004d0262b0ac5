// The words the tool answers with something other than a run: --help, -h,
// --version and --list, each only as the single argument.
#pragma once

enum class InfoRequest { kNone, kHelp, kVersion, kList };

// kNone unless argv holds exactly one argument and it is one of the words.
InfoRequest TakeInfoRequest(int argc, char **argv);

// What --help prints after the banner.
extern const char kUsageText[];
