// --help, -h and --version of build/hexflash, and what stays a refused mode;
// --help of build/hexflash-sim. Real processes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_cases.h"
#include "tests/support/tool_text.h"

namespace {

// A text shorter than start gives false: compare takes at most the characters there are, and a
// shorter run never equals start.
bool StartsWith(const std::string &text, const std::string &start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(Usage, HelpIsTheBannerThenTheUsageWithStatus0) {
  const ProcessResult help = RunTool({"--help"}, NoAdapters());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(
      StartsWith(help.out, kBanner + "\nusage: hexflash [FLAGS] [MODE [FILE [DEVICE_ID [CHILD_ID]]]]\n"))
      << help.out;
  // The status the help describes for a completed operation is 1, while --help itself ends with 0.
  EXPECT_NE(help.out.find("exit status: 1 when the operation completed"), std::string::npos)
      << help.out;
  // The newlines at both ends pin whole lines: seven spaces, the width of "usage: ", put each form
  // under the first hexflash, and a further argument after CHILD_ID would fail the search.
  for (const char *line : {"\n       hexflash [FLAGS] --verify FILE [DEVICE_ID [CHILD_ID]]\n",
                           "\n       hexflash [FLAGS] --read FILE [DEVICE_ID [CHILD_ID]]\n",
                           "\n       hexflash [FLAGS] --start [DEVICE_ID [CHILD_ID]]\n"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
  // UsageLinesFitAnEightyColumnTerminal measures only text that a newline ends, so this keeps the
  // last line within its reach.
  EXPECT_EQ(help.out.back(), '\n');

  const ProcessResult shortHelp = RunTool({"-h"}, NoAdapters());
  EXPECT_EQ(shortHelp.status, 0);
  // Equal text carries the checks made on --help over to -h.
  EXPECT_EQ(shortHelp.out, help.out);
}

// One screen, the rest in the man page; every flag and operation on it.
TEST(Usage, HelpFitsAScreenAndNamesEveryFlag) {
  const ProcessResult help = RunTool({"--help"}, NoAdapters());
  EXPECT_LE(SplitLines(help.out).size(), 44u);
  for (const char *word : {"-P, --port PATH", "-b, --baud RATE", "--serial SN", "--link serial|d2xx",
                           "--log FILE", "--strict", "--status=posix", "--reset SEQ",
                           "--reset-after SEQ", "-q, --quiet",
                           "-v, --verbose", "-- ends them", "--check FILE", "--list", "hexflash(1)"}) {
    // A plain substring search, so the argument names matter: "--reset SEQ" is not found inside
    // "--reset-after SEQ", and each flag needs its own entry.
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

TEST(Usage, UsageLinesFitAnEightyColumnTerminal) {
  const ProcessResult help = RunTool({"--help"}, NoAdapters());
  size_t start = 0;
  // The condition sets end before the body reads it. For "ab\ncd\n" the pairs of start and end are
  // 0,2 and 3,5, both of length 2; the search from 6 then finds nothing and the loop stops.
  for (size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
  }
}

TEST(Usage, VersionIsTheBannerLineAlone) {
  const ProcessResult run = RunTool({"--version"}, NoAdapters());
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// Only the exact words, each alone, are options; the rest keeps its old
// standard output: a mode letter that is refused, or a file that is not
// there. Standard error says what was wrong.
TEST(Usage, EveryOtherSpellingIsARunAsBefore) {
  const std::string kUnknownMode = "Error:unknown mode option\n";
  const auto unknown = [](const char *word) {
    return std::string("hexflash: unknown option ") + word + " (hexflash --help lists them)\n";
  };
  const auto alone = [](const char *word) {
    return std::string("hexflash: ") + word + " stands alone: hexflash [FLAGS] " + word + "\n";
  };
  // Each row holds the arguments, then the expected standard output and standard error, compared
  // with their spelling as it stands, "opne" included. With four words after it, -h meets the
  // argument count error and not the "stands alone" one. After the mode p, --help is taken as the
  // name of the file to open.
  ExpectToolCases({
      {{"-help"}, kUnknownMode, unknown("-help")},
      {{"-x"}, kUnknownMode, unknown("-x")},
      {{"--foo"}, kUnknownMode, unknown("--foo")},
      {{"--HELP"}, kUnknownMode, unknown("--HELP")},
      {{"--versio"}, kUnknownMode, unknown("--versio")},
      {{"-H"}, kUnknownMode, unknown("-H")},
      {{"--help", "x.hex"}, kUnknownMode, alone("--help")},
      {{"--version", "x.hex", "3"}, kUnknownMode, alone("--version")},
      {{"--list", "x.hex"}, kUnknownMode, alone("--list")},
      {{"--verifyx", "x.hex"}, kUnknownMode, unknown("--verifyx")},
      {{"-h", "x.hex", "1", "2", "3"}, "Error:argument exceed\n",
       "hexflash: usage: hexflash [FLAGS] MODE FILE [DEVICE_ID [CHILD_ID]] (hexflash --help lists "
       "them)\n"},
      {{"p", "--help"}, "Open target file --help \nError:unable to opne target file\n",
       "hexflash: --help: No such file or directory\n"},
  });
}

TEST(Usage, SimulatorHelpPrintsItsUsageWithStatus0) {
  for (const char *word : {"--help", "-h"}) {
    SCOPED_TRACE(word);
    // The path is joined from adjacent literals, so HEXFLASH_BINARY_DIR must be defined as a
    // string literal.
    ChildProcess sim({HEXFLASH_BINARY_DIR "/hexflash-sim", word}, CleanEnvironment({}));
    const ProcessResult run = sim.Finish(kToolLimitMs);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(StartsWith(run.out, "usage: hexflash-sim ")) << run.out;
  }
}

// Every program's --help reads whole on an 80-column terminal: no line over
// 79 columns, so none wraps.
TEST(Usage, EveryProgramsHelpFitsIn79Columns) {
  for (const char *program : {"hexflash", "hexflash-gang", "hexflash-sim"}) {
    SCOPED_TRACE(program);
    const ProcessResult run =
        ChildProcess({std::string(HEXFLASH_BINARY_DIR "/") + program, "--help"}, CleanEnvironment({}))
            .Finish(kToolLimitMs);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = SplitLines(run.out);
    // Without a least number of lines, a program that printed nothing would pass the width loop
    // below.
    EXPECT_GT(lines.size(), 10u) << run.out;
    // size() counts bytes, so a character outside ASCII in UTF-8 uses up more than one of the 79.
    for (const std::string &line : lines) EXPECT_LE(line.size(), 79u) << line;
  }
}

}  // namespace
