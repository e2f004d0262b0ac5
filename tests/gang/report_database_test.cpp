// hexflash-gang --report on a PostgreSQL URI, against a real server of the
// test's own: the rows the real gang sent give the very report its log file
// gives, the window is asked of the server, a row that holds no record is
// counted by name, and a password never shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gang/gang_support.h"
#include "tests/gang/report_records.h"
#include "tests/support/postgres_server.h"

namespace {

ProcessResult Report(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {kGang, "--report"};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(argv, CleanEnvironment({"TZ=UTC"})).Finish(kLimitMs);
}

class ReportDatabase : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(server_.ok()) << server_.error();
    // Two trays of four, slot 2's board on another ID: each record both in
    // a file and as a row.
    for (int tray = 0; tray < 2; ++tray) {
      std::vector<std::string> argv = {kSim};
      const std::vector<std::string> boards = Boards(4, 2, "id=3");
      argv.insert(argv.end(), boards.begin(), boards.end());
      argv.insert(argv.end(), {"--", kGang, "--out", dir_ / ("out" + std::to_string(tray)), "--log",
                               server_.Uri(), "--log", dir_ / "runs.log", "p", kBlink});
      const ProcessResult r = ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial",
                                                                   "XDG_STATE_HOME=" + dir_ / "state"}))
                                  .Finish(kLimitMs);
      ASSERT_EQ(r.status, 1) << r.out << r.err;
    }
  }
  TempDir dir_;
  PostgresServer server_;
};

TEST_F(ReportDatabase, TheRowsGiveTheReportTheLogGives) {
  const ProcessResult file = Report({dir_ / "runs.log"});
  const ProcessResult rows = Report({server_.Uri()});
  EXPECT_EQ(rows.status, 0) << rows.err;
  EXPECT_EQ(rows.err, "");
  EXPECT_EQ(rows.out, file.out);
  EXPECT_NE(rows.out.find("\nall               8    6    2 75.0% "), std::string::npos) << rows.out;
  EXPECT_NE(rows.out.find("      2  wrong ID: Error:Failed: There is no ID 255 device\n"), std::string::npos)
      << rows.out;

  // The window, asked of the server: nothing from tomorrow on.
  const ProcessResult later = Report({"--since", "2099-01-01", server_.Uri()});
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.out, "No records.\n");
}

// A row right at --since is in the window, one right at --until is not:
// the server's bounds are the file's.
TEST_F(ReportDatabase, TheWindowsEdgesAreTheFilesEdges) {
  RecordLine r;
  r.time = "2030-06-01T12:00:00.000Z";
  r.gangRun = "by-hand";
  server_.Rows("INSERT INTO hexflash_runs (time, gang_run, slot, record) VALUES ('" + r.time +
               "', 'by-hand', 1, '" + Line(r) + "')");
  const struct {
    std::vector<std::string> window;
    std::string first;  // the first line
  } cases[] = {
      {{"--since", "2030-06-01T12:00:00Z"}, "1 board from 2030-06-01 12:00:00 to 2030-06-01 12:00:00 (local time)"},
      {{"--since", "2030-06-01T12:00:01Z"}, "No records."},
      {{"--since", "2030-06-01T11:00:00Z", "--until", "2030-06-01T12:00:00Z"}, "No records."},
      {{"--since", "2030-06-01T11:00:00Z", "--until", "2030-06-01T12:00:01Z"},
       "1 board from 2030-06-01 12:00:00 to 2030-06-01 12:00:00 (local time)"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.window;
    SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[3] : ""));
    args.push_back(server_.Uri());
    const ProcessResult r = Report(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first) << r.out;
  }
}

TEST_F(ReportDatabase, ARowWithoutARecordIsSkippedByName) {
  server_.Rows("INSERT INTO hexflash_runs (time, gang_run, slot, record)"
               " VALUES (now(), 'by-hand', 1, '[1, 2]')");
  const ProcessResult r = Report({server_.Uri()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("8 boards from"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.rfind("hexflash-gang: 1 line skipped: 1 not a record (first: " + server_.Uri() + " row ", 0),
            0u)
      << r.err;
}

TEST_F(ReportDatabase, AServerThatCannotBeReadIsStatusTwoWithoutThePassword) {
  server_.Rows("CREATE ROLE clerk LOGIN PASSWORD 'Sesame-7731'");
  struct Case {
    const char *name;
    std::string uri;
    std::string why;
  } cases[] = {
      {"no such database", server_.Uri("clerk", "Sesame-7731", "nowhere"), "\"nowhere\" does not exist"},
      {"a wrong password", server_.Uri("clerk", "wrong-one"), "password authentication failed"},
      {"no runs table", server_.Uri("clerk", "Sesame-7731", "template1"), "hexflash_runs"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = Report({c.uri});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("hexflash-gang: cannot read postgresql://clerk@/", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sesame"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrong-one"), std::string::npos) << r.err;
  }
}

}  // namespace
