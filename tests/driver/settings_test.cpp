// The settings table in-process: where a value comes from (a flag over its
// variable, an empty value as unset), the one check of the values a command
// uses, and what each layer is handed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/front_flags.h"
#include "driver/settings.h"

namespace {

// The settings of an environment (NAME=VALUE words) and a command line.
Settings SettingsOf(const std::vector<std::string> &env, std::vector<std::string> words) {
  std::map<std::string, std::string> vars;
  for (const std::string &e : env) vars[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
  Settings settings;
  ReadEnvironmentSettings(&settings, [&](const char *name) -> const char * {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
  words.insert(words.begin(), "hexflash");
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(&w[0]);
  FrontFlags flags;
  EXPECT_TRUE(TakeFrontFlags(static_cast<int>(argv.size()), argv.data(), &flags, &settings));
  return settings;
}

TEST(Settings, AFlagWinsAndAnEmptyValueIsUnset) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> words;
    Setting setting;
    std::string value;  // "" : unset
  };
  const std::vector<Case> cases = {
      {{"HEXFLASH_BAUD=19200"}, {"-b", "115200", "p"}, Setting::kBaud, "115200"},
      {{"HEXFLASH_BAUD=19200"}, {"--baud=57600", "p"}, Setting::kBaud, "57600"},
      {{"HEXFLASH_BAUD=19200"}, {"p"}, Setting::kBaud, "19200"},
      // An empty flag value clears the variable's, as an empty variable is unset.
      {{"HEXFLASH_PORT=/dev/ttyUSB0"}, {"--port", "", "p"}, Setting::kPort, ""},
      {{"HEXFLASH_PORT="}, {"p"}, Setting::kPort, ""},
      {{"HEXFLASH_LINK=d2xx"}, {"--link", "serial"}, Setting::kLink, "serial"},
      {{}, {"--strict", "p"}, Setting::kStrict, "1"},
      // --strict takes no value: --strict=0 is no flag (it would read as strict).
      {{}, {"--strict=0", "p"}, Setting::kStrict, ""},
      // After the mode a word is the old parser's, never a flag.
      {{"HEXFLASH_SERIAL=A1"}, {"p", "f.hex", "--serial", "B2"}, Setting::kSerial, "A1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Settings settings = SettingsOf(c.env, c.words);
    EXPECT_EQ(settings.Value(c.setting), c.value);
    EXPECT_EQ(settings.Given(c.setting), !c.value.empty());
  }
}

// Each layer's values: the list of ports is the one setting where a given
// empty value differs from none (it lists no port).
TEST(Settings, TheLinkIsHandedWhatTheSettingsSay) {
  LinkSettings link = LinkSettingsOf(SettingsOf(
      {"HEXFLASH_PORTS=:/dev/a::/dev/b:", "HEXFLASH_LOW_LATENCY=0", "HEXFLASH_D2XX_LIBRARY=/x.so"},
      {"--link=d2xx", "-b", "115200", "--serial", "SN1", "--reset", "dtr,10,-dtr",
       "--reset-after=rts", "p"}));
  EXPECT_EQ(link.backend, "d2xx");
  EXPECT_TRUE(link.portsListed);
  EXPECT_EQ(link.ports, (std::vector<std::string>{"/dev/a", "/dev/b"}));
  EXPECT_EQ(link.baud, 115200u);
  EXPECT_EQ(link.serial, "SN1");
  EXPECT_FALSE(link.lowLatency);
  EXPECT_EQ(link.d2xxLibrary, "/x.so");
  EXPECT_EQ(link.reset, "dtr,10,-dtr");
  EXPECT_EQ(link.resetAfter, "rts");

  link = LinkSettingsOf(SettingsOf({"HEXFLASH_PORTS=", "HEXFLASH_LOW_LATENCY="}, {"p"}));
  EXPECT_EQ(link.backend, "");
  EXPECT_TRUE(link.portsListed);
  EXPECT_TRUE(link.ports.empty());
  EXPECT_EQ(link.baud, kPowerUpBaud);
  EXPECT_TRUE(link.lowLatency);
  EXPECT_FALSE(LinkSettingsOf(SettingsOf({}, {"p"})).portsListed);

  const Settings run = SettingsOf({"HEXFLASH_READ_SLOTS=129", "HEXFLASH_STRICT=0"},
                                  {"--number", "0x8:0x123456", "p"});
  EXPECT_EQ(ReadSlotsOf(run), 256u);  // whole rows
  EXPECT_FALSE(StrictReading(run));
  // Any value but 0 is strict; unset or empty is not.
  EXPECT_TRUE(StrictReading(SettingsOf({"HEXFLASH_STRICT=yes"}, {"p"})));
  EXPECT_FALSE(StrictReading(SettingsOf({"HEXFLASH_STRICT="}, {"p"})));
  ProgramNumber number;
  ASSERT_TRUE(BoardNumberOf(run, &number));
  EXPECT_EQ(number.address, 8u);
  EXPECT_EQ(number.value, 0x123456u);
  EXPECT_EQ(ReadSlotsOf(SettingsOf({}, {"p"})), static_cast<SlotCount>(kImageSlots));
}

// The first bad value among those the command uses, with its line; a value
// the command does not use is left alone.
TEST(Settings, TheCheckRefusesTheValuesTheCommandUses) {
  struct Case {
    std::vector<std::string> words;
    unsigned uses;
    const char *refused;  // the variable; nullptr: nothing refused
    std::string line;
  };
  const unsigned kProgram = kUseAdapter | kUseNumber;
  const std::vector<Case> cases = {
      {{"-b", "9600x", "p"}, kProgram, "HEXFLASH_BAUD", "HEXFLASH_BAUD=9600x is not a supported rate"},
      {{"-b", "0", "p"}, kProgram, "HEXFLASH_BAUD", "HEXFLASH_BAUD=0 is not a supported rate"},
      {{"-b", "4294967296", "p"}, kProgram, "HEXFLASH_BAUD",
       "HEXFLASH_BAUD=4294967296 is not a supported rate"},
      // 2^32 + 9600: a rate that wrapped would be taken as 9600.
      {{"-b", "4294976896", "p"}, kProgram, "HEXFLASH_BAUD", ""},
      // The serial backend sets the standard rates only, the d2xx one any
      // up to the fastest chip's.
      {{"--link", "serial", "-b", "12345", "p"}, kProgram, "HEXFLASH_BAUD",
       "HEXFLASH_BAUD=12345 is not a supported rate"},
      {{"--link", "d2xx", "-b", "12345", "p"}, kProgram, nullptr, ""},
      {{"--link", "d2xx", "-b", "12000001", "p"}, kProgram, "HEXFLASH_BAUD",
       "HEXFLASH_BAUD=12000001 is not a supported rate"},
      {{"--reset", "dtr,", "p"}, kProgram, "HEXFLASH_RESET",
       "HEXFLASH_RESET=dtr,: ends in a comma (take the last comma away)"},
      {{"--reset-after", "rts,", "p"}, kProgram, "HEXFLASH_RESET_AFTER",
       "HEXFLASH_RESET_AFTER=rts,: ends in a comma (take the last comma away)"},
      {{"--number", "7:1", "p"}, kProgram, "HEXFLASH_NUMBER", ""},
      {{"--link", "D2XX", "--list"}, kUseList, "HEXFLASH_LINK",
       "--link D2XX is not a backend: the backends are serial and d2xx, in lower case"},
      // In the order of the table: the sequence before the number.
      {{"--number", "bogus", "--reset", "bogus", "p"}, kProgram, "HEXFLASH_RESET", ""},
      // Not used by the command: a check of a file alone opens no adapter,
      // --start puts in no number, --list sets no rate.
      {{"-b", "9600x", "--reset", "x", "--number", "x", "--check"}, 0, nullptr, ""},
      {{"--number", "bogus", "--start"}, kUseAdapter, nullptr, ""},
      {{"-b", "9600x", "--list"}, kUseList, nullptr, ""},
      {{"-b", "", "p"}, kProgram, nullptr, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const SettingsVerdict verdict = CheckSettings(SettingsOf({}, c.words), c.uses);
    if (c.refused == nullptr) {
      EXPECT_EQ(verdict.refused, nullptr) << verdict.line;
      continue;
    }
    ASSERT_NE(verdict.refused, nullptr);
    EXPECT_STREQ(verdict.refused->variable, c.refused);
    if (!c.line.empty()) {
      EXPECT_EQ(verdict.line, c.line);
    }
  }
  const SettingsVerdict slots =
      CheckSettings(SettingsOf({"HEXFLASH_READ_SLOTS=65537"}, {"--read", "f.hex"}),
                    kUseAdapter | kUseReadOut);
  ASSERT_NE(slots.refused, nullptr);
  EXPECT_EQ(slots.line, "HEXFLASH_READ_SLOTS: 65537 is not a slot count from 1 to 65536");
}

// A backend typed as a flag is refused; left in the environment it keeps its
// old fallback, said once.
TEST(Settings, AnUnknownBackendIsRefusedAsAFlagAndToldAsAVariable) {
  const SettingsVerdict flag = CheckSettings(SettingsOf({}, {"--link", "D2XX", "p"}), kUseAdapter);
  ASSERT_NE(flag.refused, nullptr);
  EXPECT_TRUE(flag.warnings.empty());
  const Settings variable = SettingsOf({"HEXFLASH_LINK=D2XX"}, {"p"});
  const SettingsVerdict told = CheckSettings(variable, kUseAdapter);
  EXPECT_EQ(told.refused, nullptr);
  ASSERT_EQ(told.warnings.size(), 1u);
  EXPECT_EQ(told.warnings[0].rfind("HEXFLASH_LINK=D2XX is not a backend (serial or d2xx): the "
                                   "platform's own, ",
                                   0),
            0u)
      << told.warnings[0];
  EXPECT_EQ(LinkSettingsOf(variable).backend, "");
}

TEST(Settings, PortListKeepsItsOrderAndDropsEmptyEntries) {
  struct Case {
    const char *value;
    std::vector<std::string> ports;
  };
  const Case cases[] = {
      {"", {}},
      {"/dev/pts/9:/dev/pts/3:/dev/ttyUSB0", {"/dev/pts/9", "/dev/pts/3", "/dev/ttyUSB0"}},
      {":/dev/a::/dev/b:", {"/dev/a", "/dev/b"}},
  };
  for (const Case &c : cases) EXPECT_EQ(ParsePortList(c.value), c.ports) << c.value;
}

// Every Setting has its own row, once.
TEST(Settings, EachSettingHasOneRow) {
  for (size_t k = 0; k < kSettingCount; ++k) {
    const Setting setting = static_cast<Setting>(k);
    int rows = 0;
    for (const SettingRow &row : kSettingRows) rows += row.setting == setting ? 1 : 0;
    EXPECT_EQ(rows, 1) << "setting " << k;
    EXPECT_EQ(RowOf(setting).setting, setting);
  }
}

}  // namespace
