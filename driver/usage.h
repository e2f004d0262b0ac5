// The words the tool answers with something other than a run: --help, -h
// and --version, each only as the single argument.
#pragma once

enum class InfoRequest { kNone, kHelp, kVersion };

// kNone unless argv holds exactly one argument and it is one of the words.
InfoRequest TakeInfoRequest(int argc, char **argv);

// What --help prints after the banner.
extern const char kUsageText[];
