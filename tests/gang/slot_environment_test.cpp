// What a slot's hexflash is handed: the gang's settings through the
// environment, the slot's own in place of the gang's, and nothing else of
// the gang's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/settings.h"
#include "gang/slot_environment.h"

namespace {

bool Exact(const std::string &entry, const char *name) {
  const std::string prefix = std::string(name) + "=";
  return entry.compare(0, prefix.size(), prefix) == 0;
}

Settings FromEnvironment(const std::vector<std::string> &env) {
  Settings settings;
  ReadEnvironmentSettings(&settings, [&](const char *name) -> const char * {
    for (const std::string &e : env) {
      if (Exact(e, name)) return e.c_str() + std::strlen(name) + 1;
    }
    return nullptr;
  });
  return settings;
}

TEST(SlotEnvironment, TheSlotsOwnInPlaceOfTheGangsTheRestHandedOn) {
  const std::vector<std::string> gang = {
      "PATH=/usr/bin",          "HEXFLASH_PORT=/dev/ttyUSB9", "HEXFLASH_PORTS=/dev/a:/dev/b",
      "HEXFLASH_LOG=/var/gang.log", "HEXFLASH_NUMBER=8:1",    "HEXFLASH_STATUS=posix",
      "HEXFLASH_BAUD=115200",   "HEXFLASH_RESET=",            "HEXFLASH_SERIAL=A1",
      "HEXFLASH_STUB_BOARDS=id=1"};
  const Settings settings = FromEnvironment(gang);
  std::vector<std::string> env = SlotEnvironment(
      gang, settings, {"HEXFLASH_PORT", "/dev/ttyUSB0", "out/slot-1.json", "8:42"}, Exact);
  std::sort(env.begin(), env.end());
  EXPECT_EQ(env, (std::vector<std::string>{
                     "HEXFLASH_BAUD=115200", "HEXFLASH_LOG=out/slot-1.json", "HEXFLASH_NUMBER=8:42",
                     "HEXFLASH_PORT=/dev/ttyUSB0", "HEXFLASH_RESET=", "HEXFLASH_SERIAL=A1",
                     // Not a setting of hexflash's: handed on as it is.
                     "HEXFLASH_STUB_BOARDS=id=1", "PATH=/usr/bin"}));

  // A slot named by serial number takes the serial number's place; no number.
  env = SlotEnvironment(gang, settings, {"HEXFLASH_SERIAL", "B2", "slot-2.json", ""}, Exact);
  EXPECT_EQ(std::count(env.begin(), env.end(), "HEXFLASH_SERIAL=B2"), 1);
  for (const std::string &e : env) {
    EXPECT_FALSE(Exact(e, "HEXFLASH_NUMBER") || e == "HEXFLASH_SERIAL=A1" ||
                 Exact(e, "HEXFLASH_PORT") || Exact(e, "HEXFLASH_STATUS"))
        << e;
  }
}

}  // namespace
