#include "driver/front_flags.h"

#include <cstring>

#include "driver/process_environment.h"

namespace {

// One row per flag that stands for a variable: the flag sets the variable,
// so the two never differ in meaning. A new flag of that kind is one row.
struct VariableFlag {
  const char *shortName;   // nullptr: long name only
  const char *longName;
  const char *variable;
  const char *fixedValue;  // nullptr: the flag takes a value (next word or =VALUE)
  const char *valueName;   // what the refusal names when the value is missing
};
const VariableFlag kVariableFlags[] = {
    {"-P", "--port", "HEXFLASH_PORT", nullptr, "PATH"},
    {"-b", "--baud", "HEXFLASH_BAUD", nullptr, "RATE"},
    {nullptr, "--serial", "HEXFLASH_SERIAL", nullptr, "SN"},
    {nullptr, "--link", "HEXFLASH_LINK", nullptr, "serial|d2xx"},
    {nullptr, "--log", "HEXFLASH_LOG", nullptr, "FILE"},
    {nullptr, "--strict", "HEXFLASH_STRICT", "1", nullptr},
    {nullptr, "--status", "HEXFLASH_STATUS", nullptr, "posix"},
    {nullptr, "--reset", "HEXFLASH_RESET", nullptr, "SEQ"},
    {nullptr, "--reset-after", "HEXFLASH_RESET_AFTER", nullptr, "SEQ"},
    {nullptr, "--number", "HEXFLASH_NUMBER", nullptr, "ADDR:VALUE"},
};

bool Is(const char *word, const char *name) { return name != nullptr && std::strcmp(word, name) == 0; }

// The row the word names, and where its =VALUE starts (nullptr: none).
const VariableFlag *FindFlag(const char *word, const char **inlineValue) {
  *inlineValue = nullptr;
  for (const VariableFlag &flag : kVariableFlags) {
    if (Is(word, flag.shortName) || Is(word, flag.longName)) return &flag;
    const size_t n = std::strlen(flag.longName);
    if (flag.fixedValue == nullptr && std::strncmp(word, flag.longName, n) == 0 && word[n] == '=') {
      *inlineValue = word + n + 1;
      return &flag;
    }
  }
  return nullptr;
}

}  // namespace

bool TakeFrontFlags(int argc, char **argv, FrontFlags *flags) {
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
    const VariableFlag *flag = FindFlag(word, &value);
    // The mode or operation word, or one the old parser refuses as before.
    if (flag == nullptr) break;
    ++i;
    if (flag->fixedValue != nullptr) {
      value = flag->fixedValue;
    } else if (value == nullptr) {
      if (i == argc) {
        flags->refused = std::string(word) + " needs a value: " + word + " " + flag->valueName +
                         " (hexflash --help lists the flags)";
        flags->classicStart = 1;
        return false;
      }
      value = argv[i++];
    }
    if (!SetVariable(flag->variable, value)) {
      flags->refused = std::string("cannot set ") + flag->variable + " for " + word;
      flags->classicStart = 1;
      return false;
    }
  }
  flags->classicStart = i;
  return true;
}
