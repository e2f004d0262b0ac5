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
  // The path pointers in here may point into the argument strings, which are gone once Take
  // returns, so tests compare the two string copies below and never these pointers.
  RunSettings settings;
  std::string shownPath;
  std::string openPath;
};

// Runs TakeSettings on a main-style argv built from args. The program name goes in before any
// address is taken, because inserting can move the strings and would leave earlier pointers
// dangling.
Taken Take(std::vector<std::string> args) {
  args.insert(args.begin(), "hexflash");
  std::vector<char *> argv;
  // An empty argument still yields a valid pointer, to its terminating zero, so "" reaches the
  // parser as a real word.
  for (std::string &a : args) argv.push_back(&a[0]);
  // Ends the array as main's argv ends. This entry is not an argument, so the count passed below
  // comes from args and not from argv.
  argv.push_back(nullptr);
  Taken t;
  t.result = TakeSettings(static_cast<int>(args.size()), argv.data(), &t.settings);
  // A null path becomes "(none)", since a std::string cannot be built from a null pointer; the
  // --start rows expect that text.
  t.shownPath = t.settings.shownPath != nullptr ? t.settings.shownPath : "(none)";
  t.openPath = t.settings.openPath != nullptr ? t.settings.openPath : "(none)";
  return t;
}

TEST(CommandLine, TakesSettingsByArgumentCount) {
  const struct {
    std::vector<std::string> args;
    uint8_t mode;
    std::string path;
    // An ID left out is 255. A typed "-1" also ends up as 255, and "300" as 300 - 256 = 44.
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
  // An empty word is still a mode word and is refused, unlike no words at all, which select
  // programming with the default file.
  EXPECT_EQ(Take({""}).result, ArgsResult::kUnknownMode);
  // Four words after the program name are the most accepted; this is five.
  EXPECT_EQ(Take({"p", "f", "1", "2", "3"}).result, ArgsResult::kArgumentExceed);
  RunSettings s;
  // Called directly because Take always supplies a program name. With a count of 0 the null argv
  // must not be read.
  EXPECT_EQ(TakeSettings(0, nullptr, &s), ArgsResult::kArgumentExceed);
}

// --verify FILE, --read FILE and --start, each only as the first argument:
// a CHILD reaches the board through its parent, as mode w does.
TEST(CommandLine, OperationWords) {
  const struct {
    std::vector<std::string> args;
    ArgsResult result;
    Operation operation;
    // This column and the ones after it are compared only in kOk rows; in the others they are
    // placeholders. A given child ID is what turns the mode into MODE_CHILD: "3" "7" does, "300"
    // alone does not.
    uint8_t mode;
    std::string path;
    uint8_t deviceID;
    uint8_t childID;
  } cases[] = {
      {{"--verify", "a.hex"}, ArgsResult::kOk, Operation::kVerify, MODE_PROGRAM, "a.hex", 255, 255},
      {{"--verify", "a.hex", "3", "7"}, ArgsResult::kOk, Operation::kVerify, MODE_CHILD, "a.hex", 3,
       7},
      {{"--read", "out.hex", "300"}, ArgsResult::kOk, Operation::kRead, MODE_PROGRAM, "out.hex", 44,
       255},
      {{"--start"}, ArgsResult::kOk, Operation::kStart, MODE_PROGRAM, "(none)", 255, 255},
      {{"--start", "3", "7"}, ArgsResult::kOk, Operation::kStart, MODE_CHILD, "(none)", 3, 7},
      {{"--verify"}, ArgsResult::kMissingFile, Operation::kVerify, MODE_PROGRAM, "", 255, 255},
      {{"--read"}, ArgsResult::kMissingFile, Operation::kRead, MODE_PROGRAM, "", 255, 255},
      {{"--read", "f", "1", "2", "3"}, ArgsResult::kArgumentExceed, Operation::kRead, 0, "", 0, 0},
      {{"--start", "1", "2", "3"}, ArgsResult::kArgumentExceed, Operation::kStart, 0, "", 0, 0},
      // Not the first argument, or not the exact word: as before.
      {{"p", "--verify"}, ArgsResult::kOk, Operation::kProgram, MODE_PROGRAM, "--verify", 255, 255},
      {{"--Verify", "a.hex"}, ArgsResult::kUnknownMode, Operation::kProgram, 0, "", 0, 0},
      {{"--starts"}, ArgsResult::kUnknownMode, Operation::kProgram, 0, "", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Taken t = Take(c.args);
    ASSERT_EQ(t.result, c.result);
    // Checked for refused rows too: a recognised word sets its operation even when the file is
    // missing or there are too many words, while an unknown word leaves kProgram.
    EXPECT_EQ(t.settings.operation, c.operation);
    if (c.result != ArgsResult::kOk) continue;
    EXPECT_EQ(t.settings.modeByte, c.mode);
    EXPECT_EQ(t.shownPath, c.path);
    // Both paths can share one expected value because no row here falls back to the default file,
    // whose separators may be changed for opening.
    EXPECT_EQ(t.openPath, c.path);
    EXPECT_EQ(t.settings.deviceID, c.deviceID);
    EXPECT_EQ(t.settings.childID, c.childID);
  }
}

TEST(CommandLine, IdsAreDecimalModulo256) {
  // Leading white space and one sign are accepted, then digits up to the first other character, so
  // "1e3" is 1 and "- 5" is 0. Large values must wrap, not saturate: 4294967297 is 2^32 + 1 and
  // gives 1, its negative gives 255, and the 30-digit number leaves 210.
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
