// The settings taken from argc/argv, including what the output cannot show
// (the mode byte and the child ID).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "link/target_select.h"

namespace {

// The paths copied while the argument strings still exist.
struct Taken {
  ArgsResult result;
  RunSettings settings;
  std::string shownPath;
  std::string openPath;
};

Taken Take(std::vector<std::string> args) {
  args.insert(args.begin(), "hexflash");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  Taken t;
  t.result = TakeSettings(static_cast<int>(args.size()), argv.data(), &t.settings);
  t.shownPath = t.settings.shownPath;
  t.openPath = t.settings.openPath;
  return t;
}

TEST(CommandLine, TakesSettingsByArgumentCount) {
  const struct {
    std::vector<std::string> args;
    uint8_t mode;
    std::string path;
    uint8_t deviceID;
    uint8_t childID;
  } cases[] = {
      {{}, MODE_PROGRAM, "..\\blink\\Ex.hex", 255, 255},
      {{"w"}, MODE_CHILD, "..\\blink\\Ex.hex", 255, 255},
      {{"p", "image.hex"}, MODE_PROGRAM, "image.hex", 255, 255},
      {{"program", "image.hex"}, MODE_PROGRAM, "image.hex", 255, 255},
      {{"w", "image.hex", "3"}, MODE_CHILD, "image.hex", 3, 255},
      {{"w", "image.hex", "3", "7"}, MODE_CHILD, "image.hex", 3, 7},
      {{"p", "a b.hex", "-1", "300"}, MODE_PROGRAM, "a b.hex", 255, 44},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Taken t = Take(c.args);
    ASSERT_EQ(t.result, ArgsResult::kOk);
    EXPECT_EQ(t.settings.modeByte, c.mode);
    EXPECT_EQ(t.shownPath, c.path);
    EXPECT_EQ(t.settings.deviceID, c.deviceID);
    EXPECT_EQ(t.settings.childID, c.childID);
  }
  // The default path is opened with this system's separator; a given one as typed.
#if !defined(_WIN32)
  EXPECT_EQ(Take({}).openPath, "../blink/Ex.hex");
#endif
  EXPECT_EQ(Take({"p", "..\\x.hex"}).openPath, "..\\x.hex");
}

TEST(CommandLine, RefusesBadModesAndTooManyArguments) {
  EXPECT_EQ(Take({"P", "image.hex"}).result, ArgsResult::kUnknownMode);
  EXPECT_EQ(Take({"x"}).result, ArgsResult::kUnknownMode);
  EXPECT_EQ(Take({""}).result, ArgsResult::kUnknownMode);
  EXPECT_EQ(Take({"p", "f", "1", "2", "3"}).result, ArgsResult::kArgumentExceed);
  RunSettings s;
  EXPECT_EQ(TakeSettings(0, nullptr, &s), ArgsResult::kArgumentExceed);
}

TEST(CommandLine, IdsAreDecimalModulo256) {
  const struct {
    const char *text;
    int id;
  } cases[] = {
      {"0", 0},        {"255", 255},       {"256", 0},   {"300", 44},
      {"-1", 255},     {"-256", 0},        {"+5", 5},    {"4294967297", 1},
      {"-4294967297", 255}, {"123456789012345678901234567890", 210},
      {"abc", 0},      {"", 0},            {"  7x", 7},  {"\t\n 12", 12},
      {"- 5", 0},      {"1e3", 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ParseId(c.text), c.id) << '"' << c.text << '"';
  }
}

}  // namespace
