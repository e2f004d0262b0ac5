/*
 * Gathers a run's settings from the environment and the flags as text, checks them against one
 * table and converts them to the values other layers take. A later Set replaces an earlier one, so
 * the flags must be applied after ReadEnvironmentSettings to win. The checks and the conversions
 * share their parsers, so a value that passes its check also converts. The conversions report
 * nothing and fall back to a default, so CheckSettings has to run first if the user is to hear of
 * a bad value.
 */
#include "driver/settings.h"

#include <cstdlib>
#include <cstring>

#include "driver/port_list_separator.h"
#include "link/adapters/backend.h"
#include "link/line_sequence.h"
#include "loader/loader_commands.h"

namespace {

// A choice of the table, as typed; anything else is no backend.
bool IsBackend(const std::string &value) { return value == "serial" || value == "d2xx"; }

// A bad flag ends the run, a bad variable only warns. LinkSettingsOf ignores the bad name and
// keeps its default backend, which is how the warning learns the name to show.
Verdict CheckLink(const Settings &settings, const std::string &value, bool byFlag,
                  std::string *line) {
  if (IsBackend(value)) return Verdict::kTaken;
  if (byFlag) {
    *line = "--link " + value + " is not a backend: the backends are serial and d2xx, in lower case";
    return Verdict::kRefused;
  }
  // A variable left in a profile keeps working as it always did, but says so.
  *line = "HEXFLASH_LINK=" + value + " is not a backend (serial or d2xx): the platform's own, " +
          BackendNamed(LinkSettingsOf(settings))->name + ", is used";
  return Verdict::kWarned;
}

// Decimal digits naming a rate from 1 up ("9600x", "-1", " 9600" and "0"
// are not rates); ten digits are past every rate.
bool ParseRate(const std::string &text, uint32_t *baud) {
  // The digit test comes first because strtoull would itself accept leading blanks and a sign.
  // Leading zeros count towards the length, so 00000009600, with eleven digits, is refused.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  // Ten digits fit in unsigned long long but not always in 32 bits: without this test 4294967296
  // would be cut to 0 by the cast.
  if (value == 0 || value > UINT32_MAX) return false;
  *baud = static_cast<uint32_t>(value);
  return true;
}

// The rate must also be one the chosen backend can set: the serial backend
// takes the standard rates, the d2xx one any up to the fastest chip's.
Verdict CheckBaud(const Settings &settings, const std::string &value, bool, std::string *line) {
  uint32_t baud = 0;
  // The backend comes from the same settings, so the answer depends on --link. The table puts the
  // link row before the baud row, so a refused backend is reported before a rate is judged against
  // the default one.
  const AdapterBackend *backend = BackendNamed(LinkSettingsOf(settings));
  if (ParseRate(value, &baud) && (backend->TakesRate == nullptr || backend->TakesRate(baud)))
    return Verdict::kTaken;
  *line = "HEXFLASH_BAUD=" + value + " is not a supported rate";
  return Verdict::kRefused;
}

// Parses only for the verdict and the reason; the steps are dropped, and LinkSettingsOf hands on
// the text itself.
Verdict CheckSequence(const char *variable, const std::string &value, std::string *line) {
  std::vector<SequenceStep> steps;
  std::string why;
  if (ParseSequence(value, &steps, &why)) return Verdict::kTaken;
  *line = std::string(variable) + "=" + value + ": " + why;
  return Verdict::kRefused;
}
// The message names the variable even when --reset gave the value.
Verdict CheckReset(const Settings &, const std::string &value, bool, std::string *line) {
  return CheckSequence("HEXFLASH_RESET", value, line);
}
Verdict CheckResetAfter(const Settings &, const std::string &value, bool, std::string *line) {
  return CheckSequence("HEXFLASH_RESET_AFTER", value, line);
}

// BoardNumberOf uses the same parser, so a value taken here yields a number there.
Verdict CheckNumber(const Settings &, const std::string &value, bool, std::string *line) {
  ProgramNumber number;
  std::string why;
  if (ParseProgramNumber(value, &number, &why)) return Verdict::kTaken;
  *line = "HEXFLASH_NUMBER=" + value + ": " + why;
  return Verdict::kRefused;
}

// 1 to 65536, decimal digits only.
bool ParseSlots(const std::string &text, SlotCount *slots) {
  uint32_t value = 0;
  for (char c : text) {
    // Testing the value before it grows keeps it from overflowing however long the text is: it
    // never passes 65536 * 10 + 9. The digit that crosses the limit is still added, so 655360 gets
    // through the loop and is refused below it.
    if (c < '0' || c > '9' || value > kImageSlots) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // Empty text skips the loop and is refused here as 0.
  if (value < 1 || value > kImageSlots) return false;
  *slots = value;
  return true;
}

Verdict CheckReadSlots(const Settings &, const std::string &value, bool, std::string *line) {
  SlotCount slots = 0;
  if (ParseSlots(value, &slots)) return Verdict::kTaken;
  *line = "HEXFLASH_READ_SLOTS: " + value + " is not a slot count from 1 to 65536";
  return Verdict::kRefused;
}

}  // namespace

// HEXFLASH_STATUS has no check here: a value other than posix is told when
// the status is made (ExitStatus), for every command, --help included.
const SettingRow kSettingRows[kSettingCount] = {
    {Setting::kPort, "-P", "--port", "HEXFLASH_PORT", "PATH", nullptr, "the attached FTDI adapters", 0,
     nullptr},
    {Setting::kPorts, nullptr, nullptr, "HEXFLASH_PORTS", "PATH:PATH...", nullptr,
     "the attached FTDI adapters", 0, nullptr},
    {Setting::kSerial, nullptr, "--serial", "HEXFLASH_SERIAL", "SN", nullptr, "any adapter", 0, nullptr},
    {Setting::kLink, nullptr, "--link", "HEXFLASH_LINK", "serial|d2xx", nullptr,
     "serial; d2xx on Windows", kUseList | kUseAdapter, CheckLink},
    {Setting::kLog, nullptr, "--log", "HEXFLASH_LOG", "FILE", nullptr, "no record", 0, nullptr},
    {Setting::kStrict, nullptr, "--strict", "HEXFLASH_STRICT", "1", "1", "losses are told, not refused",
     0, nullptr},
    {Setting::kStatus, nullptr, "--status", "HEXFLASH_STATUS", "posix", nullptr, "1 done, 0 failed", 0,
     nullptr},
    {Setting::kReset, nullptr, "--reset", "HEXFLASH_RESET", "SEQ", nullptr, "no line is touched",
     kUseAdapter, CheckReset},
    {Setting::kResetAfter, nullptr, "--reset-after", "HEXFLASH_RESET_AFTER", "SEQ", nullptr,
     "no line is touched", kUseAdapter, CheckResetAfter},
    {Setting::kNumber, nullptr, "--number", "HEXFLASH_NUMBER", "ADDR:VALUE", nullptr, "no number",
     kUseNumber, CheckNumber},
    {Setting::kReadSlots, nullptr, nullptr, "HEXFLASH_READ_SLOTS", "N", nullptr, "the whole memory",
     kUseReadOut, CheckReadSlots},
    {Setting::kBaud, "-b", "--baud", "HEXFLASH_BAUD", "RATE", nullptr, "9600", kUseAdapter, CheckBaud},
    {Setting::kLowLatency, nullptr, nullptr, "HEXFLASH_LOW_LATENCY", "0", nullptr,
     "the shortest latency timer", 0, nullptr},
    {Setting::kD2xxLibrary, nullptr, nullptr, "HEXFLASH_D2XX_LIBRARY", "PATH", nullptr,
     "the platform's library name", 0, nullptr},
};

// Searches rather than indexes because the table is in checking order, not enum order: kBaud is
// fifth in the enum but twelfth in the table.
const SettingRow &RowOf(Setting setting) {
  for (const SettingRow &row : kSettingRows) {
    if (row.setting == setting) return row;
  }
  return kSettingRows[0];  // every Setting has its row (the table test holds it)
}

// An empty value still marks the setting present and replaces the old text, so an empty flag value
// cancels what the variable gave.
void Settings::Set(Setting setting, const std::string &value, bool flag) {
  const size_t k = static_cast<size_t>(setting);
  present[k] = true;
  byFlag[k] = flag;
  text[k] = value;
}

void ReadEnvironmentSettings(Settings *settings,
                             const std::function<const char *(const char *)> &lookup) {
  for (const SettingRow &row : kSettingRows) {
    const char *value = lookup(row.variable);
    // A variable set to nothing is recorded too, which Present can tell from one that is not set.
    // Set copies the text, so the looked-up pointer is not kept.
    if (value != nullptr) settings->Set(row.setting, value, false);
  }
}

void ReadEnvironmentSettings(Settings *settings) {
  ReadEnvironmentSettings(settings, [](const char *name) -> const char * { return std::getenv(name); });
}

const SettingRow *FlagRow(const char *word, const char **inlineValue) {
  *inlineValue = nullptr;
  for (const SettingRow &row : kSettingRows) {
    // This skips the short flag as well, so a row with a short flag needs a long one.
    if (row.longFlag == nullptr) continue;
    if ((row.shortFlag != nullptr && std::strcmp(word, row.shortFlag) == 0) ||
        std::strcmp(word, row.longFlag) == 0) {
      return &row;
    }
    const size_t n = std::strlen(row.longFlag);
    // The '=' must follow the name directly: --reset-after=SEQ also starts with --reset, but has
    // '-' at that place and goes on to its own row. A row with a fixed value takes no '=', so
    // --strict=1 matches nothing.
    if (row.fixedValue == nullptr && std::strncmp(word, row.longFlag, n) == 0 && word[n] == '=') {
      *inlineValue = word + n + 1;
      return &row;
    }
  }
  return nullptr;
}

SettingsVerdict CheckSettings(const Settings &settings, unsigned uses) {
  SettingsVerdict verdict;
  for (const SettingRow &row : kSettingRows) {
    // An empty value counts as unset and is not checked. With kUseList alone, a bad backend is
    // looked at but a bad rate is not.
    if (row.check == nullptr || (row.checkedFor & uses) == 0 || !settings.Given(row.setting)) continue;
    std::string line;
    const size_t k = static_cast<size_t>(row.setting);
    switch (row.check(settings, settings.text[k], settings.byFlag[k], &line)) {
      case Verdict::kTaken:
        break;
      case Verdict::kWarned:
        verdict.warnings.push_back(line);
        break;
      // The first refusal ends the walk; warnings from earlier rows stay in the verdict.
      case Verdict::kRefused:
        verdict.refused = &row;
        verdict.line = line;
        return verdict;
    }
  }
  return verdict;
}

std::vector<std::string> ParsePortList(const std::string &value) {
  std::vector<std::string> ports;
  size_t start = 0;
  // With ':' as separator, "a::b" gives a, an empty entry that is dropped, then b. The last entry
  // sets end to the size, so start moves past it and the loop ends.
  while (start <= value.size()) {
    size_t end = value.find(PortListSeparator(), start);
    if (end == std::string::npos) end = value.size();
    if (end > start) ports.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return ports;
}

// CheckLink and CheckBaud call this while values are still unchecked, so it must cope with bad
// ones and must not call the checks itself.
LinkSettings LinkSettingsOf(const Settings &settings) {
  LinkSettings link;
  if (IsBackend(settings.Value(Setting::kLink))) link.backend = settings.Value(Setting::kLink);
  // One port, as typed: by-path names hold ':' and must not be split.
  link.port = settings.Value(Setting::kPort);
  // Present, not Given: an empty HEXFLASH_PORTS still counts as a list, one with no ports.
  link.portsListed = settings.Present(Setting::kPorts);
  link.ports = ParsePortList(settings.Value(Setting::kPorts));
  link.serial = settings.Value(Setting::kSerial);
  uint32_t baud = 0;
  if (ParseRate(settings.Value(Setting::kBaud), &baud)) link.baud = baud;
  // Only the exact text 0 turns this off; unset, empty or 00 leaves it on.
  link.lowLatency = settings.Value(Setting::kLowLatency) != "0";
  link.d2xxLibrary = settings.Value(Setting::kD2xxLibrary);
  link.reset = settings.Value(Setting::kReset);
  link.resetAfter = settings.Value(Setting::kResetAfter);
  return link;
}

// Any other text turns it on, so HEXFLASH_STRICT=no is strict as well.
bool StrictReading(const Settings &settings) {
  return settings.Given(Setting::kStrict) && settings.Value(Setting::kStrict) != "0";
}

// False covers both no value and one that does not parse; the reason is dropped, as CheckNumber is
// what reports it.
bool BoardNumberOf(const Settings &settings, ProgramNumber *number) {
  std::string why;
  return settings.Given(Setting::kNumber) &&
         ParseProgramNumber(settings.Value(Setting::kNumber), number, &why);
}

SlotCount ReadSlotsOf(const Settings &settings) {
  SlotCount slots = kImageSlots;
  if (!ParseSlots(settings.Value(Setting::kReadSlots), &slots)) return kImageSlots;
  // Rounds up in integer steps: with rows of 64 slots, 100 would become 163 / 64 * 64 = 128, while
  // 128 would stay as it is.
  return (slots + kRowSlots - 1) / kRowSlots * kRowSlots;
}
