// hexflash-gang --report as a program: its exit statuses, the window of
// --since and --until, standard input, the page replaced whole, and a log
// the real gang and hexflash wrote under hexflash-sim.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/gang/gang_support.h"
#include "tests/gang/report_records.h"

namespace {

ProcessResult Report(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {kGang};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(argv, CleanEnvironment({"TZ=UTC"})).Finish(kLimitMs);
}

// Two days: three boards on the 17th, two on the 18th (one failed).
std::string TwoDays() {
  std::string log;
  for (const char *time : {"2026-12-17T09:00:00Z", "2026-12-17T23:59:59Z", "2026-12-17T12:00:00Z",
                           "2026-12-18T00:00:00Z"}) {
    RecordLine r;
    r.time = time;
    log += Line(r) + "\n";
  }
  RecordLine late;
  late.time = "2026-12-18T10:00:00Z";
  return log + Line(Failed(late, "select", "Time-out in getb")) + "\n";
}

std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

TEST(ReportCommand, ExitStatusAndWhatIsRead) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "runs.log", TwoDays());
  WriteFile(dir / "torn.log", TwoDays() + "torn {\"time\"");
  const struct {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out;  // the first line
    std::string err;  // part of standard error
  } cases[] = {
      {"all", {"--report", dir / "torn.log"}, 0,
       "5 boards from 2026-12-17 09:00:00 to 2026-12-18 10:00:00 (local time)",
       "hexflash-gang: 1 line skipped: 1 torn at the end (first: " + dir / "torn.log" + " line 6)\n"},
      {"since a date", {"--report", "--since", "2026-12-18", dir / "runs.log"}, 0,
       "2 boards from 2026-12-18 00:00:00 to 2026-12-18 10:00:00 (local time)", ""},
      {"until a date takes in the day", {"--until", "2026-12-17", "--report", dir / "runs.log"}, 0,
       "3 boards from 2026-12-17 09:00:00 to 2026-12-17 23:59:59 (local time)", ""},
      {"until a time is before it", {"--report", dir / "runs.log", "--until", "2026-12-17T12:00Z"}, 0,
       "1 board from 2026-12-17 09:00:00 to 2026-12-17 09:00:00 (local time)", ""},
      {"a zone", {"--report", dir / "runs.log", "--since", "2026-12-18T10:00:00+01:00"}, 0,
       "1 board from 2026-12-18 10:00:00 to 2026-12-18 10:00:00 (local time)", ""},
      {"nothing in the window", {"--report", dir / "runs.log", "--since", "2027-01-01"}, 0, "No records.", ""},
      {"no source", {"--report"}, 2, "", "hexflash-gang: --report needs a SOURCE"},
      {"help", {"--report", "--help"}, 0,
       "hexflash-gang --report [--since TIME] [--until TIME] [--html FILE] SOURCE...", ""},
      {"a missing source", {"--report", dir / "runs.log", dir / "missing.log"}, 2, "",
       "hexflash-gang: cannot read " + dir / "missing.log" + ": No such file or directory\n"},
      {"a folder", {"--report", dir.path()}, 2, "", "Is a directory"},
      {"a bad time", {"--report", "--since", "yesterday", dir / "runs.log"}, 2, "",
       "--since needs an ISO 8601 time or a date"},
      {"an unknown option", {"--report", "--jobs", "2", dir / "runs.log"}, 2, "",
       "unknown option for --report: --jobs"},
      {"a page in no folder", {"--report", "--html", dir / "no/page.html", dir / "runs.log"}, 2, "",
       "hexflash-gang: cannot write " + dir / "no/page.html"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = Report(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(FirstLine(r.out), c.out) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(ReportCommand, StandardInputAndThePageReplacedWhole) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "runs.log", TwoDays());
  WriteFile(dir / "page.html", "old page");
  chmod((dir / "page.html").c_str(), 0640);
  const ProcessResult r = ChildProcess({"/bin/sh", "-c", "exec \"$0\" --report --html \"$1\" - < \"$2\"",
                                        kGang, dir / "page.html", dir / "runs.log"},
                                       CleanEnvironment({"TZ=UTC"}))
                              .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FirstLine(r.out), "5 boards from 2026-12-17 09:00:00 to 2026-12-18 10:00:00 (local time)");
  const std::string page = ReadFile(dir / "page.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("5 boards from"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat((dir / "page.html").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // the old file's mode kept
  // A report that cannot get out whole fails, and leaves the page as it was.
  const ProcessResult full = ChildProcess({"/bin/sh", "-c", "exec \"$0\" --report --html \"$1\" \"$2\" >/dev/full",
                                           kGang, dir / "page.html", dir / "runs.log"},
                                          CleanEnvironment({"TZ=UTC"}))
                                 .Finish(kLimitMs);
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "hexflash-gang: cannot write the report: No space left on device\n");
  EXPECT_EQ(ReadFile(dir / "page.html"), page);
  // Only the page named: no temporary file is left beside it.
  size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);
}

// What the real programs write: a gang of four with slot 2's board on
// another ID, twice, and hexflash alone on a file it cannot open.
TEST(ReportCommand, ALogTheRealGangAndHexflashWrote) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  for (int tray = 0; tray < 2; ++tray) {
    std::vector<std::string> argv = {kSim};
    const std::vector<std::string> boards = Boards(4, 2, "id=3");
    argv.insert(argv.end(), boards.begin(), boards.end());
    argv.insert(argv.end(), {"--", kGang, "--out", dir / ("out" + std::to_string(tray)), "--log",
                             dir / "runs.log", "p", kBlink});
    const ProcessResult r = ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial"})).Finish(kLimitMs);
    ASSERT_EQ(r.status, 1) << r.out << r.err;
  }
  const ProcessResult alone =
      ChildProcess({HEXFLASH_BINARY_DIR "/hexflash", "p", dir / "missing.hex"},
                   CleanEnvironment({"HEXFLASH_LOG=" + dir / "runs.log"}))
          .Finish(kLimitMs);
  ASSERT_EQ(alone.status, 0) << alone.out;

  const ProcessResult r = Report({"--report", dir / "runs.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[3].substr(0, 3), "all") << r.out;
  // The boards per hour after them depend on the clock: two hours when the
  // runs straddle one's end.
  std::vector<std::string> all = Words(lines[3]);
  all.resize(5);
  EXPECT_EQ(all, (std::vector<std::string>{"all", "9", "6", "3", "66.7%"})) << r.out;
  EXPECT_NE(r.out.find("      2  wrong ID: Error:Failed: There is no ID 255 device\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("      1  file error: Error:unable to opne target file\n"), std::string::npos)
      << r.out;
  // Slot 2 failed both times: too few boards for a flag.
  EXPECT_EQ(r.out.find("FLAGGED"), std::string::npos) << r.out;
}

}  // namespace
