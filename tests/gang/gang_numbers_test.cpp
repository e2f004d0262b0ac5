// The numbers file in-process: takers in several processes by every name
// the file has never get one number twice and never find it empty, and a
// file that holds anything but one number is refused, saying what it holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "gang/gang_numbers.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kTakers = 6;
constexpr int kTakesEach = 40;

// In a child: kTakesEach numbers from name, one a line into out; a failed
// take writes "failed: WHY" and ends it.
[[noreturn]] void Take(const std::string &name, const std::string &out) {
  std::string taken;
  int status = 0;
  for (int k = 0; k < kTakesEach; ++k) {
    uint32_t first = 0;
    std::string why;
    if (!TakeNumbers(name, 1, &first, &why)) {
      taken += "failed: " + why + "\n";
      status = 1;
      break;
    }
    taken += std::to_string(first) + "\n";
  }
  WriteFile(out, taken);
  _exit(status);
}

// In a child: reads the file whole, as any reader would, until killed or
// until it finds it empty, which it says in out.
[[noreturn]] void Watch(const std::string &name, const std::string &out) {
  while (!ReadFile(name).empty()) {
  }
  WriteFile(out, "found it empty\n");
  _exit(0);
}

// Half the takers name the file, half its other name (a symbolic link to
// it, a second hard link), while a reader watches it by that other name.
TEST(GangNumbersFile, TakersByEveryNameGetDistinctNumbersAndNeverFindItEmpty) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir / "serials";
    const std::string other = dir / "other-name";
    WriteFile(file, "1000\n");
    ASSERT_EQ(symbolic ? symlink(file.c_str(), other.c_str()) : link(file.c_str(), other.c_str()), 0);

    const pid_t watcher = fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) Watch(other, dir / "watched");
    std::vector<pid_t> takers;
    for (int k = 0; k < kTakers; ++k) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) Take(k % 2 == 0 ? file : other, dir / ("taken-" + std::to_string(k)));
      takers.push_back(pid);
    }
    for (const pid_t pid : takers) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);

    std::set<std::string> seen;
    std::string twice;
    for (int k = 0; k < kTakers; ++k) {
      for (const std::string &line : SplitLines(ReadFile(dir / ("taken-" + std::to_string(k))))) {
        EXPECT_EQ(line.find("failed"), std::string::npos) << line;
        if (!seen.insert(line).second) twice += " " + line;
      }
    }
    EXPECT_EQ(twice, "") << "handed out twice";
    EXPECT_EQ(seen.size(), static_cast<size_t>(kTakers * kTakesEach));
    EXPECT_EQ(ReadFile(file), std::to_string(1000 + kTakers * kTakesEach) + "\n");
    EXPECT_EQ(ReadFile(dir / "watched"), "");
  }
}

// What the file may hold: one number, blanks around it allowed; anything
// else is refused with what it holds and what to do, the file untouched.
TEST(GangNumbersFile, OnlyOneNumberIsTaken) {
  const std::string kToDo =
      ", not one decimal number from 0 to 16777215; keep only the next number to hand out in it";
  const struct {
    const char *name;
    std::string held;
    bool hardLinked;
    std::string after;  // the file after one number is taken; empty: refused
    std::string why;    // the refusal after "FILE: "
  } cases[] = {
      {"Plain", "5\n", false, "6\n", ""},
      {"BlanksAround", "  41 \r\n\n\n", false, "42\n", ""},
      {"HardLinkedAndShorter", "0007\n\n\n", true, "8\n", ""},
      {"ANoteFarBelow", "5" + std::string(71, '\n') + "lot 7, do not reuse\n", false, "",
       "holds 2 lines: \"5\" on line 1, \"lot 7, do not reuse\" on line 72" + kToDo},
      {"TwoOnALine", "5 6\n", false, "", "holds \"5 6\"" + kToDo},
      {"Hex", "0x10\n", false, "", "holds \"0x10\"" + kToDo},
      {"TooLarge", "16777216\n", false, "", "holds \"16777216\"" + kToDo},
      {"Empty", "", false, "", "holds nothing" + kToDo},
      {"ControlBytes", std::string("5\0\x1b", 3), false, "", "holds \"5\\x00\\x1B\"" + kToDo},
      {"LongLine", std::string(40, '7'), false, "",
       "holds \"" + std::string(32, '7') + "...\"" + kToDo},
      {"Huge", "5" + std::string(5000, '\n'), false, "", "holds more than 4096 bytes" + kToDo},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir / "serials";
    WriteFile(file, c.held);
    if (c.hardLinked) {
      ASSERT_EQ(link(file.c_str(), (dir / "again").c_str()), 0);
    }
    std::string why;
    EXPECT_EQ(CheckNumbersFile(file, &why), !c.after.empty()) << why;
    uint32_t first = 0;
    const bool taken = TakeNumbers(file, 1, &first, &why);
    ASSERT_EQ(taken, !c.after.empty()) << why;
    if (taken) {
      EXPECT_EQ(first + 1, std::stoul(c.after));
      EXPECT_EQ(ReadFile(file), c.after);
    } else {
      EXPECT_EQ(why, file + ": " + c.why);
      EXPECT_EQ(ReadFile(file), c.held);
    }
  }
}

}  // namespace
