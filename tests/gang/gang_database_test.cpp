// hexflash-gang as a station of a line, against a real PostgreSQL server of
// the test's own: numbers from a sequence, every record a row of
// hexflash_runs, the queue that keeps what could not get there, and the
// refusals before any board is touched.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/gang/gang_support.h"
#include "tests/support/hex_slots.h"
#include "tests/support/postgres_server.h"
#include "tests/support/terminal_posix.h"

namespace {

using Json = nlohmann::json;

// The gang under hexflash-sim, its queue in the test's own state folder.
// The runner's own PG settings (a PGPASSWORD, a PGSERVICE) left out, so
// each case says all libpq gets.
std::vector<std::string> Environment(const TempDir &dir, const std::vector<std::string> &more) {
  std::vector<std::string> env = {"HEXFLASH_LINK=serial", "XDG_STATE_HOME=" + (dir / "state")};
  for (const char *name :
       {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGPASSWORD", "PGPASSFILE", "PGSERVICE",
        "PGSERVICEFILE", "PGSSLMODE", "PGOPTIONS", "PGCONNECT_TIMEOUT"}) {
    env.push_back(name);
  }
  env.insert(env.end(), more.begin(), more.end());
  return CleanEnvironment(env);
}

ProcessResult StationRun(const TempDir &dir, const std::string &name,
                         const std::vector<std::string> &boards,
                         const std::vector<std::string> &gangArgs,
                         const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv = {kSim, "--dump", dir / (name + ".hex")};
  argv.insert(argv.end(), boards.begin(), boards.end());
  argv.insert(argv.end(), {"--", kGang, "--out", dir / name});
  argv.insert(argv.end(), gangArgs.begin(), gangArgs.end());
  ChildSetup setup;
  setup.cwd = dir.path();
  return ChildProcess(argv, Environment(dir, env), setup).Finish(kLimitMs);
}

std::vector<Json> LogLines(const std::string &path) {
  std::vector<Json> lines;
  for (const std::string &line : SplitLines(ReadFile(path))) lines.push_back(Json::parse(line));
  return lines;
}

// A psql row's columns (none of these hold a '|').
std::vector<std::string> Columns(const std::string &row) {
  std::vector<std::string> columns;
  for (size_t at = 0; at <= row.size();) {
    size_t end = row.find('|', at);
    if (end == std::string::npos) end = row.size();
    columns.push_back(row.substr(at, end - at));
    at = end + 1;
  }
  return columns;
}

// The queue files in the state folder (the locks beside them aside).
std::vector<std::string> QueueFiles(const TempDir &dir) {
  std::vector<std::string> files;
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(dir / "state/hexflash", ignored)) {
    if (entry.path().extension() == ".jsonl") files.push_back(entry.path().string());
  }
  return files;
}

// A gang's slot tool that waits for a file before it runs hexflash, so the
// test can act while a tray is under way; GATE_PORTS names the slots that
// wait (all when unset).
std::string GatedTool(const TempDir &dir) {
  const std::string tool = dir / "gated.sh";
  WriteFile(tool,
            "#!/bin/sh\n"
            "case \" ${GATE_PORTS:-$HEXFLASH_PORT} \" in *\" $HEXFLASH_PORT \"*)\n"
            "  while [ ! -e \"$GATE\" ]; do sleep 0.05; done ;;\n"
            "esac\n"
            "exec " HEXFLASH_BINARY_DIR "/hexflash \"$@\"\n");
  chmod(tool.c_str(), 0755);
  return tool;
}

class Station : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(server_.ok()) << server_.error();
  }
  TempDir dir_;
  PostgresServer server_;
};

// Four boards, one failing, numbers from a sequence the user made first
// (its START kept) and the records both in a file and in the database: each
// row holds the very record of the file, its plain columns agree with it,
// and the views count the tray.
TEST_F(Station, EveryRecordIsARowAndTheNumbersComeFromTheSequence) {
  server_.Rows("CREATE SEQUENCE hexflash_number START 5000");
  const std::string uri = server_.Uri();
  const ProcessResult r = StationRun(
      dir_, "out", Boards(4, 2, "id=3"),
      {"--numbers", "0x1000:" + uri, "--log", uri, "--log", dir_ / "runs.log", "p", kBlink});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("hexflash-gang: numbers 5000 to 5003 at 0x1000\n"), std::string::npos)
      << r.out;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;

  const std::vector<Json> lines = LogLines(dir_ / "runs.log");
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> records =
      server_.Rows("SELECT record FROM hexflash_runs ORDER BY slot");
  const std::vector<std::string> rows = server_.Rows(
      "SELECT to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), host,"
      " gang_run, slot, port, coalesce(serial, 'null'), file_sha256, number,"
      " coalesce(status::text, 'null'), coalesce(error, 'null')"
      " FROM hexflash_runs ORDER BY slot");
  ASSERT_EQ(records.size(), 4u);
  ASSERT_EQ(rows.size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("slot " + std::to_string(k));
    const Json &line = lines[k - 1];
    EXPECT_EQ(Json::parse(records[k - 1]), line);
    const std::vector<std::string> column = Columns(rows[k - 1]);
    ASSERT_EQ(column.size(), 10u) << rows[k - 1];
    EXPECT_EQ(column[0], line["time"]);
    EXPECT_EQ(column[1], line["host"]);
    EXPECT_EQ(column[2], line["gang_run"]);
    EXPECT_EQ(column[3], std::to_string(k));
    EXPECT_EQ(column[4], line["port"]);
    EXPECT_EQ(column[5], line["serial"].is_null() ? "null" : line["serial"].get<std::string>());
    EXPECT_EQ(column[6], line["file_sha256"]);
    EXPECT_EQ(column[7], std::to_string(4999 + k));
    EXPECT_EQ(column[8], k == 2 ? "0" : "1");
    EXPECT_EQ(column[9], k == 2 ? line["error"].get<std::string>() : "null");
    EXPECT_EQ(line["number"], 4999 + k);
    const std::vector<uint16_t> board =
        SlotsOf(ReadFile(dir_ / ("out-" + std::to_string(k) + ".hex")));
    if (k != 2) {
      EXPECT_EQ(board[0x800], 4999 + k);
    }
  }
  EXPECT_EQ(
      server_.Rows("SELECT boards, passed, failed, yield_percent FROM hexflash_yield_by_host_day"),
      std::vector<std::string>{"4|3|1|75.0"});
  EXPECT_EQ(server_.Rows("SELECT slot, boards, passed FROM hexflash_yield_by_slot ORDER BY slot"),
            (std::vector<std::string>{"1|1|1", "2|1|0", "3|1|1", "4|1|1"}));
  EXPECT_EQ(server_.Rows("SELECT failed_stage, error, boards FROM hexflash_failures_by_cause"),
            std::vector<std::string>{"select|" + lines[1]["error"].get<std::string>() + "|1"});
  EXPECT_TRUE(QueueFiles(dir_).empty());

  // Another sequence by name, made when missing: from 1; and the records'
  // database from an inherited HEXFLASH_LOG.
  const ProcessResult again = StationRun(
      dir_, "again", Boards(1, 0, ""),
      {"--numbers", "0x1000:" + uri, "--sequence", "line_b", "p", kBlink}, {"HEXFLASH_LOG=" + uri});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("hexflash-gang: numbers 1 to 1 at 0x1000\n"), std::string::npos)
      << again.out;
  EXPECT_EQ(server_.Rows("SELECT last_value FROM line_b"), std::vector<std::string>{"1"});
  EXPECT_EQ(server_.Rows("SELECT number FROM hexflash_runs WHERE slot = 1 ORDER BY id"),
            (std::vector<std::string>{"5000", "1"}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "postgresql:"));
}

// Two gangs of eight started at once on one sequence, both making the table
// as they start: sixteen numbers, each once, in its board and in its row.
TEST_F(Station, TwoGangsOfEightAtOnceGetSixteenNumbers) {
  const std::string uri = server_.Uri();
  std::vector<std::unique_ptr<ChildProcess>> gangs;
  for (const std::string name : {"a", "b"}) {
    std::vector<std::string> argv = {kSim, "--dump", dir_ / (name + ".hex")};
    const std::vector<std::string> boards = Boards(8, 0, "");
    argv.insert(argv.end(), boards.begin(), boards.end());
    argv.insert(argv.end(), {"--", kGang, "--out", dir_ / name, "--numbers", "0x1000:" + uri,
                             "--log", uri, "p", kBlink});
    gangs.emplace_back(new ChildProcess(argv, Environment(dir_, {})));
  }
  std::set<int> inBoards;
  for (size_t g = 0; g < 2; ++g) {
    const std::string name = g == 0 ? "a" : "b";
    const ProcessResult r = gangs[g]->Finish(kLimitMs);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (int k = 1; k <= 8; ++k) {
      const std::vector<uint16_t> board =
          SlotsOf(ReadFile(dir_ / (name + "-" + std::to_string(k) + ".hex")));
      inBoards.insert(board[0x800] | (board[0x801] << 16));
    }
  }
  EXPECT_EQ(inBoards.size(), 16u);
  std::set<int> inRows;
  for (const std::string &row : server_.Rows("SELECT number FROM hexflash_runs")) {
    inRows.insert(std::stoi(row));
  }
  EXPECT_EQ(server_.Rows("SELECT count(*) FROM hexflash_runs"), std::vector<std::string>{"16"});
  EXPECT_EQ(inRows, inBoards);
  EXPECT_EQ(*inRows.begin(), 1);
  EXPECT_EQ(*inRows.rbegin(), 16);
}

// The gang killed outright mid-tray, two boards done and two waiting: the
// next run takes none of the killed run's numbers, and sends the two
// finished boards' records it left in the queue.
TEST_F(Station, AGangKilledMidTrayReusesNoNumberAndItsFinishedBoardsGetRows) {
  ServedBoards served(4, {"--baud", "115200"});
  ASSERT_EQ(served.ports().size(), 4u);
  const std::string uri = server_.Uri();
  const std::vector<std::string> env =
      Environment(dir_, {"HEXFLASH_PORTS=" + served.List(":"), "HEXFLASH_TOOL=" + GatedTool(dir_),
                         "GATE=" + (dir_ / "never"),
                         "GATE_PORTS=" + served.ports()[2] + " " + served.ports()[3]});
  ChildProcess killed(
      {kGang, "--out", dir_ / "killed", "--numbers", "0x1000:" + uri, "--log", uri, "p", kBlink},
      env);
  std::string soFar;
  ASSERT_TRUE(killed.WaitForOutput("hexflash-gang: numbers 1 to 4 at 0x1000\n", &soFar, kLimitMs));
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(killed.WaitForOutput(served.ports()[k] + " PASS ", &soFar, kLimitMs)) << soFar;
  }
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Finish(kLimitMs).status, 128 + SIGKILL);
  EXPECT_EQ(server_.Rows("SELECT count(*) FROM hexflash_runs"), std::vector<std::string>{"0"});
  ASSERT_EQ(QueueFiles(dir_).size(), 1u);

  const std::vector<std::string> next = Environment(dir_, {"HEXFLASH_PORTS=" + served.List(":")});
  const ProcessResult r = ChildProcess({kGang, "--out", dir_ / "next", "--numbers", "0x1000:" + uri,
                                        "--log", uri, "p", kBlink},
                                       next)
                              .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("hexflash-gang: 2 queued records sent to " + uri + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("hexflash-gang: numbers 5 to 8 at 0x1000\n"), std::string::npos) << r.out;
  EXPECT_EQ(server_.Rows("SELECT number, status FROM hexflash_runs ORDER BY number"),
            (std::vector<std::string>{"1|1", "2|1", "5|1", "6|1", "7|1", "8|1"}));
  EXPECT_TRUE(QueueFiles(dir_).empty());
}

// The server stopped while a tray runs: the boards go on and pass, their
// records wait in the queue (the table and stderr say so). --sync gets
// nowhere while it is down; once it is up again --sync sends each record
// once, and a queue that still held sent records (a run killed between the
// sending and the queue's rewrite) adds no second row.
TEST_F(Station, AServerStoppedMidTrayGetsEveryRecordExactlyOnce) {
  ServedBoards served(4, {"--baud", "115200"});
  ASSERT_EQ(served.ports().size(), 4u);
  const std::string uri = server_.Uri();
  const std::string gate = dir_ / "gate";
  ChildProcess gang({kGang, "--out", dir_ / "tray", "--log", uri, "p", kBlink},
                    Environment(dir_, {"HEXFLASH_PORTS=" + served.List(":"),
                                       "HEXFLASH_TOOL=" + GatedTool(dir_), "GATE=" + gate}));
  std::string soFar;
  for (const std::string &port : served.ports()) {
    ASSERT_TRUE(gang.WaitForOutput(port + " start\n", &soFar, kLimitMs)) << soFar;
  }
  ASSERT_TRUE(server_.Stop());
  WriteFile(gate, "");
  const ProcessResult r = gang.Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(QueueFiles(dir_).size(), 1u);
  const std::string queue = QueueFiles(dir_)[0];
  const std::string waiting = "4 records wait in " + queue + " for " + uri + " (";
  const std::vector<std::string> out = SplitLines(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().rfind("hexflash-gang: " + waiting, 0), 0u) << r.out;
  EXPECT_NE(r.err.find("hexflash-gang: " + waiting), std::string::npos) << r.err;
  EXPECT_NE(out.back().find("hexflash-gang --sync URI"), std::string::npos) << r.out;
  // The reason given is why the server cannot be reached.
  EXPECT_NE(out.back().find(" (connection to server on socket \"" + server_.socketFolder() + "/.s.PGSQL."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(SplitLines(ReadFile(queue)).size(), 4u);

  const std::vector<std::string> env = Environment(dir_, {});
  ProcessResult sync = ChildProcess({kGang, "--sync", uri}, env).Finish(kLimitMs);
  EXPECT_EQ(sync.status, 2) << sync.out << sync.err;
  EXPECT_EQ(SplitLines(ReadFile(queue)).size(), 4u);

  ASSERT_TRUE(server_.Start()) << server_.error();
  const std::string before = ReadFile(queue);
  sync = ChildProcess({kGang, "--sync", uri}, env).Finish(kLimitMs);
  EXPECT_EQ(sync.status, 0) << sync.out << sync.err;
  EXPECT_EQ(sync.out, "hexflash-gang: 4 records sent to " + uri + "\n");
  EXPECT_TRUE(QueueFiles(dir_).empty());
  EXPECT_EQ(server_.Rows("SELECT slot FROM hexflash_runs ORDER BY slot"),
            (std::vector<std::string>{"1", "2", "3", "4"}));

  WriteFile(queue, before);
  const ProcessResult next =
      ChildProcess({kGang, "--out", dir_ / "next", "--log", uri, "p", kBlink},
                   Environment(dir_, {"HEXFLASH_PORTS=" + served.List(":")}))
          .Finish(kLimitMs);
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_NE(next.out.find("hexflash-gang: 4 queued records sent to " + uri + "\n"),
            std::string::npos)
      << next.out;
  EXPECT_EQ(server_.Rows("SELECT count(*), count(DISTINCT (gang_run, slot)) FROM hexflash_runs"),
            std::vector<std::string>{"8|8"});
  EXPECT_TRUE(QueueFiles(dir_).empty());
  sync = ChildProcess({kGang, "--sync", uri}, env).Finish(kLimitMs);
  EXPECT_EQ(sync.status, 0) << sync.out << sync.err;
  EXPECT_EQ(sync.out, "hexflash-gang: 0 records sent to " + uri + "\n");

  // A queued record whose place another record holds stays queued, and
  // --sync says which and ends with status 1.
  Json clash = Json::parse(SplitLines(before).at(0));
  clash["record"]["error"] = "changed by hand";
  WriteFile(queue, clash.dump() + "\n");
  sync = ChildProcess({kGang, "--sync", uri}, env).Finish(kLimitMs);
  EXPECT_EQ(sync.status, 1) << sync.out << sync.err;
  EXPECT_EQ(sync.out, "hexflash-gang: 0 records sent to " + uri + "\n");
  EXPECT_EQ(sync.err, "hexflash-gang: 1 record waits in " + queue + " for " + uri +
                          " (hexflash_runs holds another record for gang_run " +
                          clash["record"]["gang_run"].get<std::string>() + " slot " +
                          clash["record"]["slot"].dump() +
                          "); the next run on that database sends them, or hexflash-gang --sync URI\n");
  EXPECT_EQ(ReadFile(queue), clash.dump() + "\n");
  // The next gang on that database says so before its first tray, and
  // again after it.
  const ProcessResult last =
      ChildProcess({kGang, "--out", dir_ / "last", "--log", uri, "p", kBlink},
                   Environment(dir_, {"HEXFLASH_PORTS=" + served.List(":")}))
          .Finish(kLimitMs);
  EXPECT_EQ(last.status, 0) << last.out << last.err;
  EXPECT_EQ(SplitLines(last.err), std::vector<std::string>(2, SplitLines(sync.err).at(0))) << last.err;
}

// What libpq says for each, after the URI without its password: the gang
// stops with status 2 before any board is touched, the password nowhere.
TEST_F(Station, ADatabaseThatDoesNotAnswerIsRefusedBeforeAnyBoard) {
  server_.Rows("CREATE ROLE station LOGIN PASSWORD 'Sesame-7731'");
  const std::string socket = server_.socketFolder();
  const std::string absent = dir_ / "no-server";
  const struct {
    const char *name;
    std::string uri;
    std::string shown;   // the URI as the refusal names it
    std::string reason;  // part of libpq's reason
  } cases[] = {
      {"Unreachable", "postgresql://station:Sesame-7731@/postgres?host=" + absent,
       "postgresql://station@/postgres?host=" + absent,
       "connection to server on socket \"" + absent +
           "/.s.PGSQL.5432\" failed: No such file or "
           "directory"},
      {"WrongPassword", server_.Uri("station", "Sesame-7732"),
       "postgresql://station@/postgres?host=" + socket,
       "password authentication failed for user \"station\""},
      {"UnknownParameter", "postgresql://station@/postgres?host=" + socket + "&colour=blue",
       "postgresql://station@/postgres?host=" + socket + "&colour=blue",
       "invalid URI query parameter: \"colour\""},
      {"BadPercentInThePassword", "postgresql://station:Ses%zzame-7731@/postgres?host=" + socket,
       "postgresql://station@/postgres?host=" + socket, "invalid percent-encoded token: \"***\""},
      {"PasswordParameter", "postgres:///postgres?password=Sesame-7731&host=" + absent,
       "postgres:///postgres?host=" + absent, "No such file or directory"},
  };
  for (const auto &c : cases) {
    for (const std::string flag : {"--log", "--numbers"}) {
      SCOPED_TRACE(std::string(c.name) + " " + flag);
      std::filesystem::remove_all(dir_ / "out");
      const std::string value = flag == "--log" ? c.uri : "0x1000:" + c.uri;
      const ProcessResult r = StationRun(dir_, "out", Boards(2, 0, ""), {flag, value, "p", kBlink});
      EXPECT_EQ(r.status, 2) << r.out << r.err;
      EXPECT_EQ(r.out, "");
      const std::string head = "hexflash-gang: " + flag + " " + c.shown + ": ";
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_EQ(SplitLines(r.err)[0].find('\t'), std::string::npos) << r.err;  // one plain line
      EXPECT_EQ(SplitLines(r.err)[0].find_last_not_of(" ;"), SplitLines(r.err)[0].size() - 1) << r.err;
      EXPECT_EQ(r.err.find("Sesame"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Ses%zz"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
      for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(ReadFile(dir_ / ("out-" + std::to_string(k) + ".hex")), ":00000001FF\n");
      }
    }
  }
  // --sync where the table cannot be made (the role may not create in the
  // schema): status 2 with libpq's reason.
  const ProcessResult sync =
      ChildProcess({kGang, "--sync", server_.Uri("station", "Sesame-7731")}, Environment(dir_, {}))
          .Finish(kLimitMs);
  EXPECT_EQ(sync.status, 2) << sync.out << sync.err;
  EXPECT_EQ(sync.out, "");
  EXPECT_EQ(sync.err.rfind("hexflash-gang: --sync postgresql://station@/postgres?host=" + socket +
                               ": hexflash_runs: ",
                           0),
            0u)
      << sync.err;
  EXPECT_NE(sync.err.find("permission denied"), std::string::npos) << sync.err;
  EXPECT_EQ(sync.err.find("Sesame"), std::string::npos) << sync.err;
}

// hexflash-gang --repeat ARGS p blink.hex on the terminal, under
// hexflash-sim with two boards, their dumps in DIR/mem-K.hex and what they
// saw in DIR/events.
std::vector<std::string> RepeatOnTwoBoards(const TempDir &dir, const Terminal &terminal,
                                           const std::vector<std::string> &args) {
  std::vector<std::string> argv = {kSim, "--dump", dir / "mem.hex", "--events", dir / "events",
                                   "--board", "id=255", "--board", "id=255", "--", "/bin/sh", "-c",
                                   "tty=$1; shift; exec \"$@\" <\"$tty\" >\"$tty\"", "sh",
                                   terminal.SlavePath(), kGang, "--out", dir / "out", "--repeat"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"p", kBlink});
  return argv;
}

// --repeat with the server stopped after tray 1, before Enter is pressed
// for tray 2: each database is asked again before a tray, and the one that
// does not answer ends the run (status 1, after the totals) before any
// board of tray 2 sees a byte, so none is programmed without its number or
// its record. The refusal names the URI without its password and why.
TEST_F(Station, ADatabaseLostBetweenTraysStopsTheNextTrayBeforeAnyBoard) {
  const std::string password = "Sesame-7731";
  server_.Rows("CREATE ROLE station LOGIN PASSWORD '" + password +
               "'; GRANT CREATE ON SCHEMA public TO station");
  const std::string uri = server_.Uri("station", password);
  const std::string shown = "postgresql://station@/postgres?host=" + server_.socketFolder();
  const struct {
    const char *flag;
    std::string value;
    std::string tray1;  // a query that shows tray 1 had the database, and its rows
    std::vector<std::string> rows;
  } cases[] = {
      {"--numbers", "0x1000:" + uri, "SELECT last_value FROM hexflash_number", {"2"}},
      {"--log", uri, "SELECT slot, status FROM hexflash_runs ORDER BY slot", {"1|1", "2|1"}},
  };
  const std::string prompt = "tray 1 done: Enter for the next tray, q to stop: ";
  const std::string totals = "trays 1, boards 2: 2 PASS, 0 FAIL, yield 100.0%\r\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flag);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Terminal terminal;
    ASSERT_FALSE(terminal.SlavePath().empty());
    ASSERT_TRUE(terminal.SetSize(200, 24));
    TerminalReader reader(terminal);
    ChildSetup setup;
    setup.terminal = terminal.SlavePath();
    const std::string events = dir / "events";
    ChildProcess run(RepeatOnTwoBoards(dir, terminal, {c.flag, c.value}), Environment(dir, {}),
                     setup);
    ASSERT_TRUE(reader.WaitForText(prompt, kLimitMs)) << reader.Text();
    ASSERT_TRUE(reader.WaitForText(totals, kLimitMs)) << reader.Text();
    EXPECT_EQ(server_.Rows(c.tray1), c.rows);
    // Every board saw tray 1; what they saw is all they ever see.
    const std::string tray1 = ReadFile(events);
    EXPECT_NE(tray1.find("board 1 selected\n"), std::string::npos) << tray1;
    EXPECT_NE(tray1.find("board 2 selected\n"), std::string::npos) << tray1;
    ASSERT_TRUE(server_.Stop());
    ASSERT_EQ(write(terminal.MasterFd(), "\n", 1), 1);
    const ProcessResult r = run.Finish(kLimitMs);
    ASSERT_FALSE(r.killed) << reader.Text();
    EXPECT_EQ(r.status, 1) << r.err;
    // The refusal, then the totals of the one tray again, and no tray 2.
    ASSERT_TRUE(reader.WaitForText(totals, kLimitMs, 2)) << reader.Text();
    const std::string text = reader.Text();
    EXPECT_EQ(text.find("tray 2 done"), std::string::npos) << text;
    EXPECT_EQ(text.find("slot ", text.find(prompt)), std::string::npos) << text;
    // The gang's one line, then the simulator's summary of each board.
    const std::vector<std::string> err = SplitLines(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_EQ(err[1].rfind("hexflash-sim: board 1 ", 0), 0u) << r.err;
    EXPECT_EQ(err[2].rfind("hexflash-sim: board 2 ", 0), 0u) << r.err;
    EXPECT_EQ(err[0].rfind(std::string("hexflash-gang: ") + c.flag + " " + shown +
                               ": connection to server on socket \"" + server_.socketFolder() +
                               "/.s.PGSQL.",
                           0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find(password), std::string::npos) << r.err;
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(ReadFile(events), tray1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/tray-2/slot-1.json"));
    if (std::string(c.flag) == "--numbers") {
      for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(SlotsOf(ReadFile(dir / ("mem-" + std::to_string(k) + ".hex")))[0x800], k);
      }
    }
    ASSERT_TRUE(server_.Start()) << server_.error();
  }
}

// The server restarted between trays (the gang's session ended with it):
// the check before tray 2 connects again, and the tray gets the next
// numbers from the server.
TEST_F(Station, AServerRestartedBetweenTraysGivesTheNextTrayItsNumbers) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  Terminal terminal;
  ASSERT_FALSE(terminal.SlavePath().empty());
  ASSERT_TRUE(terminal.SetSize(200, 24));
  TerminalReader reader(terminal);
  ChildSetup setup;
  setup.terminal = terminal.SlavePath();
  ChildProcess run(RepeatOnTwoBoards(dir, terminal, {"--numbers", "0x1000:" + server_.Uri()}),
                   Environment(dir, {}), setup);
  ASSERT_TRUE(reader.WaitForText("tray 1 done: Enter for the next tray, q to stop: ", kLimitMs))
      << reader.Text();
  ASSERT_TRUE(server_.Stop());
  ASSERT_TRUE(server_.Start()) << server_.error();
  ASSERT_EQ(write(terminal.MasterFd(), "\n", 1), 1);
  ASSERT_TRUE(reader.WaitForText("tray 2 done: Enter for the next tray, q to stop: ", kLimitMs))
      << reader.Text() << run.Finish(kLimitMs).err;
  ASSERT_EQ(write(terminal.MasterFd(), "q\n", 2), 2);
  const ProcessResult r = run.Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = reader.Text();
  EXPECT_NE(text.find("hexflash-gang: numbers 3 to 4 at 0x1000\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("trays 2, boards 4: 4 PASS, 0 FAIL, yield 100.0%\r\n"), std::string::npos)
      << text;
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(SlotsOf(ReadFile(dir / ("mem-" + std::to_string(k) + ".hex")))[0x800], k + 2);
  }
}

// A server that takes the connection and never says a word (a firewall's
// half-open port, a hung server): the gang gives up after libpq's
// connect_timeout, 10 s unless the URI says otherwise, rather than wait
// for ever, and touches no board.
TEST(SilentServer, IsGivenUpAfterTheConnectTimeout) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), size), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
  const std::string uri =
      "postgresql://station@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/line";
  const struct {
    const char *name;
    std::string uri;
    double bound;  // seconds: far above the time-out, far below the test's limit
  } cases[] = {{"the default", uri, 25}, {"connect_timeout=1 in the URI", uri + "?connect_timeout=1", 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "out");
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = StationRun(dir, "out", Boards(1, 0, ""), {"--log", c.uri, "p", kBlink});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("hexflash-gang: --log " + c.uri + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("timeout expired"), std::string::npos) << r.err;
    EXPECT_LT(took.count(), c.bound);
    EXPECT_EQ(ReadFile(dir / "out.hex"), ":00000001FF\n");  // one board: the dump without a number
  }
  close(listener);
}

// A slot whose hexflash left no record gets the gang's own, which has no
// host: its row has the station's, so the yield per host counts it.
TEST_F(Station, ASlotWithoutARecordOfItsOwnCountsForTheStationsHost) {
  const std::string tool = dir_ / "dies.sh";
  WriteFile(tool, "#!/bin/sh\nexit 3\n");
  chmod(tool.c_str(), 0755);
  const ProcessResult r =
      StationRun(dir_, "out", Boards(1, 0, ""), {"--log", server_.Uri(), "p", kBlink},
                 {"HEXFLASH_TOOL=" + tool});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(server_.Rows("SELECT host, record ? 'host', coalesce(status::text, 'null'), error"
                         " FROM hexflash_runs"),
            std::vector<std::string>{std::string(host) + "|f|null|exit status 3"});
  EXPECT_EQ(server_.Rows("SELECT host, failed FROM hexflash_yield_by_host_day"),
            std::vector<std::string>{std::string(host) + "|1"});
}

// A sequence of the user's that runs past what a 24-bit word holds stops
// the gang before any board; the numbers it gave stay used.
TEST_F(Station, NumbersBeyondTwentyFourBitsAreRefusedBeforeAnyBoard) {
  server_.Rows("CREATE SEQUENCE hexflash_number START 16777215");
  const ProcessResult r = StationRun(dir_, "out", Boards(2, 0, ""),
                                     {"--numbers", "0x1000:" + server_.Uri(), "p", kBlink});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(SplitLines(r.err).at(0), "hexflash-gang: --numbers: " + server_.Uri() +
                                         ": sequence hexflash_number: gave 16777216, outside 0 "
                                         "to 16777215, what a 24-bit word holds");
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(ReadFile(dir_ / ("out-" + std::to_string(k) + ".hex")), ":00000001FF\n");
  }
  EXPECT_EQ(server_.Rows("SELECT last_value FROM hexflash_number"),
            std::vector<std::string>{"16777216"});
}

// The password from a password file and the connection from a service
// file, as any PostgreSQL client takes them: the URI reaches libpq whole.
TEST_F(Station, CredentialsComeFromThePasswordAndServiceFiles) {
  server_.Rows(
      "CREATE ROLE station LOGIN PASSWORD 'Sesame-7731';"
      " GRANT CREATE ON SCHEMA public TO station");
  const std::string passwords = dir_ / "pgpass";
  WriteFile(passwords, "*:*:*:station:Sesame-7731\n");
  chmod(passwords.c_str(), 0600);
  const std::string services = dir_ / "services";
  WriteFile(services,
            "[line]\nhost=" + server_.socketFolder() + "\ndbname=postgres\nuser=station\n");
  const struct {
    const char *name;
    std::string uri;
    std::vector<std::string> env;
  } cases[] = {
      {"PasswordFile", server_.Uri("station"), {"PGPASSFILE=" + passwords}},
      {"Service",
       "postgresql:///?service=line",
       {"PGPASSFILE=" + passwords, "PGSERVICEFILE=" + services}},
      {"ServiceFromTheEnvironment",
       "postgresql://",
       {"PGPASSFILE=" + passwords, "PGSERVICEFILE=" + services, "PGSERVICE=line"}},
  };
  int rows = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r =
        StationRun(dir_, c.name, Boards(1, 0, ""), {"--log", c.uri, "p", kBlink}, c.env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(server_.Rows("SELECT count(*) FROM hexflash_runs"),
              std::vector<std::string>{std::to_string(++rows)});
  }
  // Without the password file the same URI is refused.
  const ProcessResult r =
      StationRun(dir_, "none", Boards(1, 0, ""), {"--log", server_.Uri("station"), "p", kBlink},
                 {"PGPASSFILE=" + (dir_ / "no-pgpass")});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
}

// Every text and file a station leaves: the runs' output, the slots' files,
// the log, the queue, with the password in the URI all along: a tray that
// reaches the database, one that loses it, and the --sync that sends its
// records.
TEST_F(Station, APasswordInTheUriIsInNoOutputOrFile) {
  const std::string password = "Sesame-7731";
  server_.Rows("CREATE ROLE station LOGIN PASSWORD '" + password +
               "';"
               " GRANT CREATE ON SCHEMA public TO station");
  const std::string uri = server_.Uri("station", password);
  const std::vector<std::string> args = {"--numbers", "0x1000:" + uri,   "--log", uri,
                                         "--log",     dir_ / "runs.log", "p",     kBlink};
  std::vector<ProcessResult> results;
  std::vector<std::string> argv = {kGang, "--out", dir_ / "first"};
  argv.insert(argv.end(), args.begin(), args.end());
  ServedBoards served(2, {"--baud", "115200"});
  ASSERT_EQ(served.ports().size(), 2u);
  const std::string gate = dir_ / "gate";
  const std::vector<std::string> env = Environment(
      dir_,
      {"HEXFLASH_PORTS=" + served.List(":"), "HEXFLASH_TOOL=" + GatedTool(dir_), "GATE=" + gate});
  WriteFile(gate, "");
  results.push_back(ChildProcess(argv, env).Finish(kLimitMs));
  EXPECT_EQ(results.back().status, 0) << results.back().out << results.back().err;
  std::filesystem::remove(gate);

  argv[2] = dir_ / "second";
  ChildProcess second(argv, env);
  std::string soFar;
  for (const std::string &port : served.ports()) {
    ASSERT_TRUE(second.WaitForOutput(port + " start\n", &soFar, kLimitMs)) << soFar;
  }
  // What any user of the host reads of the running gang: its arguments.
  const std::string shownArguments =
      ReadFile("/proc/" + std::to_string(second.pid()) + "/cmdline");
  EXPECT_EQ(shownArguments.find(password), std::string::npos);
  EXPECT_NE(shownArguments.find("station:xxxxxxxxxxx@"), std::string::npos) << shownArguments;
  ASSERT_TRUE(server_.Stop());
  WriteFile(gate, "");
  results.push_back(second.Finish(kLimitMs));
  EXPECT_EQ(results.back().status, 0) << results.back().out << results.back().err;
  ASSERT_EQ(QueueFiles(dir_).size(), 1u);
  const std::string queued = ReadFile(QueueFiles(dir_)[0]);
  EXPECT_EQ(SplitLines(queued).size(), 2u) << queued;

  ASSERT_TRUE(server_.Start()) << server_.error();
  results.push_back(ChildProcess({kGang, "--sync", uri}, env).Finish(kLimitMs));
  EXPECT_EQ(results.back().status, 0) << results.back().out << results.back().err;
  EXPECT_EQ(server_.Rows("SELECT count(*) FROM hexflash_runs"), std::vector<std::string>{"4"});

  for (const ProcessResult &r : results) {
    EXPECT_EQ(r.out.find(password), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(password), std::string::npos) << r.err;
  }
  // Where the URI is shown, it is there without its password.
  const std::string shown = "postgresql://station@/postgres?host=" + server_.socketFolder();
  EXPECT_NE(results[1].out.find(" for " + shown + " ("), std::string::npos) << results[1].out;
  EXPECT_EQ(results[2].out, "hexflash-gang: 2 records sent to " + shown + "\n");
  EXPECT_NE(queued.find("\"database\":\"postgresql://station@/postgres?host="), std::string::npos)
      << queued;
  int files = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (!entry.is_regular_file() || entry.path().filename() == "gated.sh") continue;
    ++files;
    EXPECT_EQ(ReadFile(entry.path()).find(password), std::string::npos) << entry.path();
  }
  EXPECT_GT(files, 10);
}

}  // namespace
