// Flags in front of the classic words: each one is its variable (the same
// output, stderr and status as the variable gives, and over the
// environment's value), and every refused word gets a line on standard
// error while standard output keeps the old parser's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_cases.h"
#include "tests/support/tool_text.h"

namespace {

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct FlagCase {
  std::vector<std::string> flags;    // in front of `words`
  std::vector<std::string> env;      // what the flags stand for
  std::vector<std::string> words;    // the classic words; "F" is the small file, "L" a lossy one
  std::string shows;                 // in standard output or error of both runs
  int status = 0;
};

TEST(FrontFlags, EachFlagIsItsVariable) {
  TempDir dir;
  const std::string file = dir / "small.hex";
  const std::string lossy = dir / "lossy.hex";
  const std::string log = dir / "runs.jsonl";
  WriteFile(file, ":0400000001020304F2\n:00000001FF\n");
  WriteFile(lossy, ":040000000102030400\n:00000001FF\n");
  const std::vector<FlagCase> cases = {
      {{"-P", "/dev/null"}, {"HEXFLASH_PORT=/dev/null"}, {"p", "F"}, "/dev/null: is not a terminal"},
      {{"--port", "/dev/null"}, {"HEXFLASH_PORT=/dev/null"}, {"p", "F"}, "/dev/null: is not a terminal"},
      {{"--port=/dev/null"}, {"HEXFLASH_PORT=/dev/null"}, {"p", "F"}, "/dev/null: is not a terminal"},
      {{"-P", "/dev/null", "-b", "12345"}, {"HEXFLASH_PORT=/dev/null", "HEXFLASH_BAUD=12345"},
       {"p", "F"}, "HEXFLASH_BAUD=12345 is not a supported rate"},
      {{"--baud=12345", "--port", "/dev/null"}, {"HEXFLASH_PORT=/dev/null", "HEXFLASH_BAUD=12345"},
       {"p", "F"}, "HEXFLASH_BAUD=12345 is not a supported rate"},
      {{"--serial", "A1B2"}, {"HEXFLASH_SERIAL=A1B2"}, {"p", "F"}, "no adapter has serial number A1B2"},
      // Over the environment's HEXFLASH_LINK=serial.
      {{"--link", "d2xx"}, {"HEXFLASH_LINK=d2xx"}, {"p", "F"}, "/nowhere/libftd2xx.so: cannot be loaded"},
      {{"--strict"}, {"HEXFLASH_STRICT=1"}, {"p", "L"}, "Error:Illigal file format!!"},
      {{"--log", log}, {"HEXFLASH_LOG=" + log}, {"p", "F"}, "Error:Found no FT device"},
      {{"--status=posix"}, {"HEXFLASH_STATUS=posix"}, {"p", "F"}, "Error:Found no FT device", 1},
      {{"--status", "posix"}, {"HEXFLASH_STATUS=posix"}, {"x"}, "Error:unknown mode option", 2},
      {{"--status=posix"}, {"HEXFLASH_STATUS=posix"}, {"--version"}, "hexflash ", 0},
      {{"--reset", "bogus"}, {"HEXFLASH_RESET=bogus"}, {"p", "F"}, "Error:bad HEXFLASH_RESET\n"},
      {{"--reset-after=bogus"}, {"HEXFLASH_RESET_AFTER=bogus"}, {"p", "F"},
       "Error:bad HEXFLASH_RESET_AFTER\n"},
      {{"--number", "bogus"}, {"HEXFLASH_NUMBER=bogus"}, {"p", "F"}, "Error:bad HEXFLASH_NUMBER\n"},
      // A listing that failed answered nothing.
      {{"--status=posix", "--link", "d2xx"}, {"HEXFLASH_STATUS=posix", "HEXFLASH_LINK=d2xx"},
       {"--list"}, "Error:FT_ListDevices failed", 1},
      {{"--status=bogus"}, {"HEXFLASH_STATUS=bogus"}, {"p", "F"},
       "hexflash: HEXFLASH_STATUS=bogus is not posix, the one value; the status is hexflash's own "
       "(1 = done)\n"},
      {{"--"}, {}, {"p", "F"}, "Error:Found no FT device"},
      // The operations and the words that stand alone, behind flags.
      {{"-b", "9600"}, {"HEXFLASH_BAUD=9600"}, {"--verify", "F", "3"}, "Open target device:ID 3 "},
      {{"-b", "9600", "--"}, {"HEXFLASH_BAUD=9600"}, {"--start", "9"}, "Open target device:ID 9 "},
      {{"--baud", "9600"}, {"HEXFLASH_BAUD=9600"}, {"--help"}, "usage: hexflash"},
      {{"--port", "/dev/ttyX"}, {"HEXFLASH_PORT=/dev/ttyX"}, {"--list"}, "0: /dev/ttyX\n"},
      {{"--strict"}, {"HEXFLASH_STRICT=1"}, {"--check", "L"}, "Error:Illigal file format!!"},
  };
  const std::vector<std::string> base = {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=",
                                         "HEXFLASH_D2XX_LIBRARY=/nowhere/libftd2xx.so"};
  for (const FlagCase &c : cases) {
    std::vector<std::string> words;
    for (const std::string &w : c.words) words.push_back(w == "F" ? file : w == "L" ? lossy : w);
    SCOPED_TRACE(testing::PrintToString(Joined(c.flags, words)));
    const ProcessResult byFlag = RunTool(Joined(c.flags, words), base);
    const ProcessResult byVariable = RunTool(words, Joined(base, c.env));
    const ProcessResult neither = RunTool(words, base);
    EXPECT_EQ(byFlag.out, byVariable.out);
    EXPECT_EQ(byFlag.err, byVariable.err);
    EXPECT_EQ(byFlag.status, byVariable.status);
    EXPECT_EQ(byFlag.status, c.status);
    EXPECT_NE((byFlag.out + byFlag.err).find(c.shows), std::string::npos) << byFlag.out << byFlag.err;
    // The flag did something: without it the run differs (the two log lines aside).
    if (c.flags[0] != "--log" && c.flags[0] != "--" && c.words[0] != "--help" && c.words[0] != "--version" &&
        c.words[0] != "--verify" && c.words[0] != "--start") {
      EXPECT_NE(neither.out + neither.err + std::to_string(neither.status),
                byFlag.out + byFlag.err + std::to_string(byFlag.status));
    }
  }
  EXPECT_EQ(SplitLines(ReadFile(log)).size(), 2u);
}

TEST(FrontFlags, EveryRefusedWordIsExplained) {
  TempDir dir;
  const std::string file = dir / "small.hex";
  WriteFile(file, ":0400000001020304F2\n:00000001FF\n");
  const std::string kUnknown = "Error:unknown mode option\n";
  const std::string kHint = " (hexflash --help lists them)\n";
  const std::string kNoAdapter =
      "hexflash: no FTDI adapter found (--port PATH or HEXFLASH_PORT=PATH uses any serial port; hexflash --list "
      "shows what is seen)\n";
  ExpectToolCases({
      {{"--port"}, kUnknown, "hexflash: --port needs a value: --port PATH (hexflash --help lists the flags)\n"},
      {{"--strict", "-b"}, kUnknown, "hexflash: -b needs a value: -b RATE (hexflash --help lists the flags)\n"},
      // The old parser counted the words first.
      {{"--strict", "--strict", "--strict", "--strict", "--link"}, "Error:argument exceed\n",
       "hexflash: --link needs a value: --link serial|d2xx (hexflash --help lists the flags)\n"},
      {{"--bogus", "p", file}, kUnknown, "hexflash: unknown option --bogus" + kHint},
      {{"-b", "9600", "-x"}, kUnknown, "hexflash: unknown option -x" + kHint},
      // A long name only begins the word: no flag of its own.
      {{"--portable", "p", file}, kUnknown, "hexflash: unknown option --portable" + kHint},
      // A flag that takes no value takes none after '=' either.
      {{"--strict=0", "p", file}, kUnknown, "hexflash: unknown option --strict=0" + kHint},
      {{file}, kUnknown, "hexflash: " + file + " looks like a file; the mode comes first: hexflash p " + file + "\n"},
      // A folder is no file to program: the mode is what is wrong.
      {{dir.path()}, kUnknown,
       "hexflash: unknown mode '" + dir.path() +
           "': the mode is p (program) or w (program the child), lower case" + kHint},
      {{"-P", "/dev/null", "x"}, kUnknown,
       "hexflash: unknown mode 'x': the mode is p (program) or w (program the child), lower case" + kHint},
      {{"-P", "/dev/null", "p", file, "1", "2", "3"}, "Error:argument exceed\n",
       "hexflash: usage: hexflash [FLAGS] MODE FILE [DEVICE_ID [CHILD_ID]]" + kHint},
      {{"--check", file, "3"}, "Error:argument exceed\n", "hexflash: usage: hexflash [FLAGS] --check FILE" + kHint},
      {{"--check"}, "Error:missing FILE\n", "hexflash: usage: hexflash [FLAGS] --check FILE" + kHint},
      // After the mode a word keeps its old place: an ID read as atoi reads it.
      {{"w", file, "--port", "/dev/null"},
       "Open target file " + file + " OK! \nRead hex file " + file +
           " OK\nOpen target device:ID 0 Error:Found no FT device\n\n",
       "hexflash: ID '--port' is read as 0 (IDs are decimal)\n"
       "hexflash: ID '/dev/null' is read as 0 (IDs are decimal)\n" + kNoAdapter},
  });
}

// Every refused value is refused at one point, before the file is opened or
// any adapter: a missing file behind a bad value gets the value's refusal, and
// --status=posix calls each one a usage error (2; hexflash's own status stays 0).
TEST(FrontFlags, ABadValueIsAUsageErrorBeforeTheFile) {
  TempDir dir;
  const std::string missing = dir / "missing.hex";
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> env;
    std::string out;  // after the banner
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--baud", "12x", "p", missing}, {}, "Error:bad HEXFLASH_BAUD\n",
       "hexflash: HEXFLASH_BAUD=12x is not a supported rate\n"},
      {{"p", missing}, {"HEXFLASH_BAUD=12345"}, "Error:bad HEXFLASH_BAUD\n",
       "hexflash: HEXFLASH_BAUD=12345 is not a supported rate\n"},
      {{"--number", "7:1", "p", missing}, {}, "Error:bad HEXFLASH_NUMBER\n",
       "hexflash: HEXFLASH_NUMBER=7:1: "},
      {{"--reset", "dtx", "--verify", missing}, {}, "Error:bad HEXFLASH_RESET\n",
       "hexflash: HEXFLASH_RESET=dtx: step 1 'dtx' is not a step"},
      {{"--read", missing}, {"HEXFLASH_READ_SLOTS=0"}, "Error:bad HEXFLASH_READ_SLOTS\n",
       "hexflash: HEXFLASH_READ_SLOTS: 0 is not a slot count from 1 to 65536\n"},
      {{"--link", "D2XX", "p", missing}, {}, "Error:bad HEXFLASH_LINK\n",
       "hexflash: --link D2XX is not a backend: the backends are serial and d2xx, in lower case\n"},
      {{"--link=usb", "--list"}, {}, "Error:bad HEXFLASH_LINK\n",
       "hexflash: --link usb is not a backend: the backends are serial and d2xx, in lower case\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> env = {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS="};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const ProcessResult classic = RunTool(c.words, env);
    EXPECT_EQ(classic.out, kBanner + c.out);
    EXPECT_EQ(classic.err.rfind(c.err, 0), 0u) << classic.err;
    EXPECT_EQ(classic.status, 0);
    env.push_back("HEXFLASH_STATUS=posix");
    const ProcessResult posix = RunTool(c.words, env);
    EXPECT_EQ(posix.out, classic.out);
    EXPECT_EQ(posix.status, 2);
  }
}

// A bad value the command does not use stops nothing: a check of a file
// alone opens no adapter, --start puts in no number, --list sets no rate.
TEST(FrontFlags, ABadValueTheCommandDoesNotUseIsLeftAlone) {
  TempDir dir;
  const std::string file = dir / "small.hex";
  WriteFile(file, ":0400000001020304F2\n:00000001FF\n");
  struct Case {
    std::vector<std::string> words;
    std::string out;  // after the banner
    int status;       // under --status=posix
  };
  const std::vector<Case> cases = {
      {{"-b", "12x", "--reset", "dtx", "--check", file},
       "Open target file " + file + " OK! \nRead hex file " + file + " OK\n", 0},
      {{"--number", "7:1", "--start"}, "Open target device:ID 255 Error:Found no FT device\n\n", 1},
      {{"-b", "12x", "-P", "/dev/ttyX", "--list"}, "0: /dev/ttyX\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const ProcessResult r =
        RunTool(c.words, {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=", "HEXFLASH_STATUS=posix"});
    EXPECT_EQ(r.out.rfind(kBanner + c.out, 0), 0u) << r.out;
    for (const char *bad : {"12x", "dtx", "7:1"}) EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
    EXPECT_EQ(r.status, c.status);
  }
}

// An unknown backend left in the environment keeps the old fallback, the
// platform's own, and says so.
TEST(FrontFlags, AnUnknownLinkVariableFallsBackAndSaysSo) {
  const ProcessResult run = RunTool({"--list"}, {"HEXFLASH_LINK=D2XX", "HEXFLASH_PORT=/dev/ttyX"});
  EXPECT_EQ(run.out, kBanner + "0: /dev/ttyX\n");
  EXPECT_EQ(run.err,
            "hexflash: HEXFLASH_LINK=D2XX is not a backend (serial or d2xx): the platform's own, "
            "serial, is used\n");
}

}  // namespace
