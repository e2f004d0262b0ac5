#include "driver/front_flags.h"

#include <cstring>

namespace {

bool Is(const char *word, const char *name) { return std::strcmp(word, name) == 0; }

}  // namespace

bool TakeFrontFlags(int argc, char **argv, FrontFlags *flags, Settings *settings) {
  int i = 1;
  while (i < argc) {
    const char *word = argv[i];
    if (Is(word, "--")) {
      ++i;
      break;
    }
    if (Is(word, "-q") || Is(word, "--quiet")) {
      flags->quiet = true;
      ++i;
      continue;
    }
    if (Is(word, "-v") || Is(word, "--verbose")) {
      flags->verbose = true;
      ++i;
      continue;
    }
    const char *value = nullptr;
    const SettingRow *row = FlagRow(word, &value);
    // The mode or operation word, or one the old parser refuses as before.
    if (row == nullptr) break;
    ++i;
    if (row->fixedValue != nullptr) {
      value = row->fixedValue;
    } else if (value == nullptr) {
      if (i == argc) {
        flags->refused = std::string(word) + " needs a value: " + word + " " + row->valueName +
                         " (hexflash --help lists the flags)";
        flags->classicStart = 1;
        return false;
      }
      value = argv[i++];
    }
    settings->Set(row->setting, value, true);
  }
  flags->classicStart = i;
  return true;
}
