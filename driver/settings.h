// Every setting of a run in one table: its flag in front of the classic
// words, its variable, what its value is, what holds without it, and the
// check of its value. Read once at start (the environment, then the flags:
// a flag wins), checked at one point before the file is read or any adapter
// opened, then handed to each layer as the values that layer needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/program_image.h"
#include "image/program_number.h"
#include "link/link_settings.h"

enum class Setting {
  kPort,
  kPorts,
  kSerial,
  kLink,
  kBaud,
  kLowLatency,
  kD2xxLibrary,
  kLog,
  kStrict,
  kStatus,
  kReset,
  kResetAfter,
  kNumber,
  kReadSlots,
};
constexpr size_t kSettingCount = 14;

// The commands whose run a bad value refuses (a check of a file alone opens
// no adapter, so a bad rate does not stop it).
enum SettingUse : unsigned {
  kUseList = 1u << 0,     // --list
  kUseAdapter = 1u << 1,  // every run that opens an adapter
  kUseNumber = 1u << 2,   // programming and verifying
  kUseReadOut = 1u << 3,  // --read
};

struct Settings;

enum class Verdict { kTaken, kWarned, kRefused };

struct SettingRow {
  Setting setting;
  const char *shortFlag;   // nullptr: none
  const char *longFlag;    // nullptr: the variable alone
  const char *variable;
  const char *valueName;   // the value as --help names it
  const char *fixedValue;  // a flag that takes no value sets this; nullptr: it takes one
  const char *unsetMeans;  // what holds without a value
  unsigned checkedFor;     // SettingUse bits
  // nullptr: every value is taken. Else, for a value that is not, kRefused
  // or kWarned (it is used in its own way) with the line for standard error.
  Verdict (*check)(const Settings &settings, const std::string &value, bool byFlag,
                   std::string *line);
};

// The table, in the order the values are checked.
extern const SettingRow kSettingRows[kSettingCount];
const SettingRow &RowOf(Setting setting);

struct Settings {
  bool present[kSettingCount] = {};  // given, an empty value included
  bool byFlag[kSettingCount] = {};   // a flag gave it
  std::string text[kSettingCount];

  // The value; empty when not given (an empty value counts as unset).
  const std::string &Value(Setting setting) const { return text[static_cast<size_t>(setting)]; }
  bool Given(Setting setting) const { return !Value(setting).empty(); }
  bool Present(Setting setting) const { return present[static_cast<size_t>(setting)]; }
  void Set(Setting setting, const std::string &value, bool flag);
};

// Every variable of the table as lookup (the environment's getenv, or a
// test's own) answers it; nullptr: not set.
void ReadEnvironmentSettings(Settings *settings,
                             const std::function<const char *(const char *)> &lookup);
void ReadEnvironmentSettings(Settings *settings);

// The row whose flag WORD is (-P, --port, or --port=VALUE with *inlineValue
// set past the '='); nullptr when it names none.
const SettingRow *FlagRow(const char *word, const char **inlineValue);

// What the checks found for the commands in USES (SettingUse bits): the
// first value refused, with its line, and every warning before it.
struct SettingsVerdict {
  const SettingRow *refused = nullptr;
  std::string line;
  std::vector<std::string> warnings;
};
SettingsVerdict CheckSettings(const Settings &settings, unsigned uses);

// The values each layer takes, from checked settings.
LinkSettings LinkSettingsOf(const Settings &settings);
// Set and not 0: a file with any loss is refused.
bool StrictReading(const Settings &settings);
// The number to put in; false when none is wanted.
bool BoardNumberOf(const Settings &settings, ProgramNumber *number);
// The slots --read reads, rounded up to whole rows; unset: the whole memory.
SlotCount ReadSlotsOf(const Settings &settings);

// Splits a list of ports, separated by ':' (';' on Windows), keeping its
// order; empty entries are dropped, so an empty value lists none.
std::vector<std::string> ParsePortList(const std::string &value);
