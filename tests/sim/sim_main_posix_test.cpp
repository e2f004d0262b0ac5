// hexflash-sim as a process: its options, its exit status, serving a port
// to a client that is not hexflash, and the example files it is used with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_posix.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLimitMs = 10000;
const std::string kSim = HEXFLASH_BINARY_DIR "/hexflash-sim";

ProcessResult RunSim(std::vector<std::string> args) {
  args.insert(args.begin(), kSim);
  ChildProcess sim(args, CleanEnvironment({}));
  return sim.Finish(kLimitMs);
}

TEST(SimHost, RefusesBadOptionsWithOneLineAndStatus2) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus", "--", "/bin/true"},
      {"--baud", "0", "--", "/bin/true"},
      {"--baud", "fast", "--", "/bin/true"},
      {"--board", "id=300", "--", "/bin/true"},
      // IDs decimal, as hexflash reads them.
      {"--board", "id=0x10", "--", "/bin/true"},
      {"--board", "id=3,child=1a", "--", "/bin/true"},
      {"--board", "loud", "--", "/bin/true"},
      // The stand-in's settings have no pty form.
      {"--board", "baud=9600", "--", "/bin/true"},
      {"--board", "id=3,stale=10", "--", "/bin/true"},
      {"--board", "busy", "--", "/bin/true"},
      {"--board", "uart=115200", "--", "/bin/true"},
      {"--board", "reset=unsupported", "--", "/bin/true"},
      {"--board", "list=FT_OTHER_ERROR", "--", "/bin/true"},
      {"--board"},
      {},
      {"--serve", "--", "/bin/true"},
      {"--dump", "/nonexistent-folder/mem.hex", "--", "/bin/true"},
      {"--board", "noserial", "--", "/bin/true"},
      {"--events"},
      {"--events", "", "--", "/bin/true"},
      {"--events", "/nonexistent-folder/events", "--", "/bin/true"},
  };
  for (const auto &args : bad) {
    std::string shown;
    for (const std::string &a : args) shown += a + " ";
    ProcessResult r = RunSim(args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.err.rfind("hexflash-sim: ", 0), 0u) << shown << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << shown << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// A board setting given twice, and load= of a fifo nobody writes (it used to
// wait for ever), are refused at once with status 2.
TEST(SimHost, RefusesASettingGivenTwiceAndAFifoToLoad) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string fifo = dir / "board.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string board;
    std::string line;
  } cases[] = {
      {"id=1,id=2", "bad board setting 'id=2': given twice for one board"},
      {"load=" + fifo, "bad board setting 'load=" + fifo +
                           "': needs a regular file, not a fifo, a device or a folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.board);
    const ProcessResult sim = RunSim({"--board", c.board, "--", "/bin/true"});
    EXPECT_FALSE(sim.killed);
    EXPECT_EQ(sim.status, 2);
    EXPECT_EQ(sim.err, "hexflash-sim: " + c.line + "\n");
  }
}

TEST(SimHost, ExitsWithTheCommandsStatus) {
  ProcessResult r = RunSim({"--", "/bin/sh", "-c", "test -c \"$HEXFLASH_PORTS\" && exit 7"});
  EXPECT_EQ(r.status, 7);
  EXPECT_NE(r.err.find("board 1 (id 255) on /dev/"), std::string::npos) << r.err;

  // A command ended by a signal: 128 + the signal, as a shell reports it.
  r = RunSim({"--", "/bin/sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(r.status, 128 + SIGTERM);

  r = RunSim({"--", "/nonexistent-command"});
  EXPECT_EQ(r.status, 127);
  EXPECT_NE(r.err.find("cannot run /nonexistent-command"), std::string::npos) << r.err;
}

// A client of our own on the served port: raw mode, one exchange at a time.
class PortClient {
 public:
  explicit PortClient(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios t;
    if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~PortClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Sends the bytes and returns the first answer byte, or -1 after 2 s.
  int Ask(const std::vector<uint8_t> &bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    pollfd p = {fd_, POLLIN, 0};
    uint8_t answer = 0;
    if (poll(&p, 1, 2000) != 1 || read(fd_, &answer, 1) != 1) return -1;
    return answer;
  }

 private:
  int fd_;
};

TEST(SimHost, ServesUntilTerminatedAndOutlivesClientsClosingThePort) {
  ChildProcess sim({kSim, "--serve", "--board", "id=9"}, CleanEnvironment({}));
  std::string boardLine;
  std::string portsLine;
  ASSERT_TRUE(sim.ReadLine(&boardLine, kLimitMs));
  ASSERT_TRUE(sim.ReadLine(&portsLine, kLimitMs));
  ASSERT_EQ(boardLine.rfind("board 1: /dev/", 0), 0u) << boardLine;
  std::string port = boardLine.substr(9, boardLine.size() - 10);
  EXPECT_EQ(portsLine, "HEXFLASH_PORTS=" + port + "\n");

  {
    PortClient client(port);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Ask({9, 0x1E}), 0x1E);
    EXPECT_EQ(client.Ask({0x15, 0x40, 0x00}), 'a');
  }
  {
    // A second client finds the board still there and still selected.
    PortClient client(port);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Ask({0x15, 0x00, 0x00}), 'a');
    EXPECT_EQ(client.Ask({8, 0x1E}), 0x00);
  }
  sim.Signal(SIGTERM);
  ProcessResult r = sim.Finish(kLimitMs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "hexflash-sim: board 1 (id 9) on " + port +
                       ": 2 blocks erased, 0 rows written, 0 rows read, run command: no, "
                       "stray bytes: 0\n");
}

// Serving with standard output closed, the lines that name the ports go
// nowhere, not into the first port as if the board had sent them: a client
// (found through /proc, as nothing names the port) reads only the answer.
TEST(SimHost, ServingWithStandardOutputClosedTheClientGetsOnlyTheBoard) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "needs /proc to find the port";
  ChildProcess sim({"/bin/sh", "-c", "echo $$; exec '" + kSim + "' --serve --board id=9 >&-"},
                   CleanEnvironment({}));
  std::string pid;
  ASSERT_TRUE(sim.ReadLine(&pid, kLimitMs));
  const std::string fds = "/proc/" + pid.substr(0, pid.size() - 1) + "/fd";
  std::string port;
  for (int waited = 0; port.empty() && waited < kLimitMs; waited += 20) {
    usleep(20000);
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(fds, error)) {
      const std::string target = fs::read_symlink(entry.path(), error).string();
      if (target.rfind("/dev/pts/", 0) == 0) port = target;
    }
  }
  ASSERT_FALSE(port.empty());
  usleep(200000);  // the time the lines took to come, where they still could
  {
    PortClient client(port);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Ask({9, 0x1E}), 0x1E);
  }
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Finish(kLimitMs).status, 0);
}

TEST(Examples, GeneratorReproducesTheCommittedFiles) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ChildProcess gen({HEXFLASH_BINARY_DIR "/make_example", dir.path()}, CleanEnvironment({}));
  ProcessResult r = gen.Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *name : {"blink.hex", "large.hex"}) {
    std::string made = ReadFile(fs::path(dir.path()) / name);
    EXPECT_FALSE(made.empty()) << name;
    EXPECT_TRUE(made == ReadFile(fs::path(HEXFLASH_SOURCE_DIR) / "examples" / name)) << name;
  }
}

// load=FILE: the board as a programming run with FILE leaves an erased one
// (dump for dump), so --verify FILE passes against it; raw=FILE holds the
// file's own word at address 0, which a verification refuses.
TEST(SimLoad, HoldsWhatAProgrammingRunLeaves) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string tool = HEXFLASH_BINARY_DIR "/hexflash";
  for (const char *name : {"blink.hex", "large.hex"}) {
    SCOPED_TRACE(name);
    const std::string file = fs::path(HEXFLASH_SOURCE_DIR) / "examples" / name;
    ProcessResult r = RunSim({"--dump", dir / "programmed.hex", "--", tool, "p", file});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    r = RunSim({"--board", "load=" + file, "--dump", dir / "loaded.hex", "--", "/bin/true"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "loaded.hex") == ReadFile(dir / "programmed.hex"));

    r = RunSim({"--board", "id=255,load=" + file, "--", tool, "--verify", file});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("The board holds " + file + "\n"), std::string::npos) << r.out;
    r = RunSim({"--board", "id=255,raw=" + file, "--", tool, "--verify", file});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Error:code miss match in address 0000\n"), std::string::npos) << r.out;
  }
}

}  // namespace

namespace {

// The dump is written at the end, beside its place and renamed into it: the
// file the command reads is still whole while the command runs.
TEST(SimDump, AFileTheCommandReadsIsReplacedOnlyAtTheEnd) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string keep = dir / "keep.hex";
  fs::copy_file(fs::path(HEXFLASH_SOURCE_DIR) / "examples" / "blink.hex", keep);
  ProcessResult r = RunSim({"--dump", keep, "--", HEXFLASH_BINARY_DIR "/hexflash", "p", keep});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Programming succeeded\n"), std::string::npos) << r.out;
  // What the board holds now, and nothing else in the folder.
  const std::string dumped = ReadFile(keep);
  EXPECT_EQ(dumped.rfind(":0C00000000700400", 0), 0u) << dumped.substr(0, 80);  // reset word
  EXPECT_NE(dumped.find(":00000001FF\n"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A dump path that is a link: the file it names gets the dump and the link
// stays; a dangling link is written through, creating the file it names.
TEST(SimDump, ALinkKeepsPointingAtTheFileThatGetsTheDump) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "real.hex", "old\n");
  fs::create_symlink("real.hex", dir / "link.hex");
  fs::create_symlink("later.hex", dir / "dangling.hex");
  for (const char *name : {"link.hex", "dangling.hex"}) {
    SCOPED_TRACE(name);
    ProcessResult r = RunSim({"--dump", dir / name, "--", "/bin/true"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / name));
  }
  EXPECT_EQ(ReadFile(dir / "real.hex"), ":00000001FF\n");
  EXPECT_EQ(ReadFile(dir / "later.hex"), ":00000001FF\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(SimDump, ARefusedStartLeavesEveryExistingDumpAlone) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "mem-1.hex", "earlier dump\n");
  fs::create_directory(dir / "mem-2.hex");
  ProcessResult r = RunSim({"--board", "id=1", "--board", "id=2", "--dump", dir / "mem.hex", "--",
                            "/bin/true"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "hexflash-sim: cannot write " + (dir / "mem-2.hex") + ": Is a directory\n");
  EXPECT_EQ(ReadFile(dir / "mem-1.hex"), "earlier dump\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(SimDump, ADumpThatCannotBeWrittenGivesStatus2AndShowsInTheSummary) {
  ProcessResult r = RunSim({"--dump", "/dev/full", "--", "/bin/true"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(", stray bytes: 0, dump not written (cannot write /dev/full: No space left "
                       "on device)\n"),
            std::string::npos)
      << r.err;
}

TEST(SimDump, SighupEndsServingWithTheSummaryAndTheDump) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ChildProcess sim({kSim, "--serve", "--dump", dir / "mem.hex"}, CleanEnvironment({}));
  std::string boardLine;
  ASSERT_TRUE(sim.ReadLine(&boardLine, kLimitMs));
  sim.Signal(SIGHUP);
  ProcessResult r = sim.Finish(kLimitMs);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("hexflash-sim: board 1 (id 255) on /dev/"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "mem.hex"), ":00000001FF\n");
}

// --events FILE: what each board saw, one line per event, appended run after
// run (never emptied), each line there as soon as it happened.
TEST(SimEvents, EachRunAppendsWhatTheBoardSaw) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string events = dir / "events";
  const std::string tool = HEXFLASH_BINARY_DIR "/hexflash";
  const std::string blink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";
  // blink.hex erases 18 blocks, then writes its first row: command 19.
  ProcessResult r = RunSim({"--events", events, "--board", "quiet=19", "--", tool, "p", blink});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string quiet = "board 1 selected\n";
  for (int k = 1; k <= 18; ++k) {
    char address[8];
    std::snprintf(address, sizeof address, "0x%04x", (k - 1) * 64);
    quiet += "board 1 command " + std::to_string(k) + " erase " + address + "\n";
  }
  quiet += "board 1 command 19 write 0x0000 128\nboard 1 quiet from command 19\n";
  EXPECT_EQ(ReadFile(events), quiet);

  r = RunSim({"--events", events, "--board", "nak=1", "--", tool, "p", blink});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(events), quiet + "board 1 selected\nboard 1 command 1 erase 0x0000\n"
                                      "board 1 refused command 1\n");

  // A whole run: each row's data noted once in, the run command last.
  ASSERT_TRUE(fs::remove(events));
  r = RunSim({"--events", events, "--", tool, "p", blink});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<std::string> lines = SplitLines(ReadFile(events));
  const auto at = [&](const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const long rows = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
    return line.rfind("board 1 row 0x", 0) == 0;
  });
  EXPECT_LT(at("board 1 command 19 write 0x0000 128"), at("board 1 row 0x0000 written"));
  EXPECT_LT(at("board 1 row 0x0000 written"), static_cast<long>(lines.size()));
  EXPECT_EQ(rows, std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
              return line.find(" write 0x") != std::string::npos;
            }));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("board 1 command ", 0), 0u) << lines.back();
  EXPECT_EQ(lines.back().substr(lines.back().size() - 4), " run") << lines.back();
}

// Ctrl-C at a terminal reaches the simulator and the command it runs, both
// in the terminal's foreground group; kill reaches the simulator alone. Either
// way hexflash is stopped once: it ends after the command in progress with
// its failure line, not at once as a second signal would have it.
enum class StopFrom { kTerminal, kProcess };

class SimPassesAStopOn : public testing::TestWithParam<StopFrom> {};

TEST_P(SimPassesAStopOn, HexflashGetsItOnceAndPrintsItsLine) {
  Terminal terminal;
  ASSERT_FALSE(terminal.SlavePath().empty());
  ChildSetup setup;
  setup.terminal = terminal.SlavePath();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string events = dir / "events";
  ChildProcess sim({kSim, "--baud", "115200", "--events", events, "--",
                    HEXFLASH_BINARY_DIR "/hexflash", "p", HEXFLASH_SOURCE_DIR "/examples/large.hex"},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}), setup);
  std::string soFar;
  ASSERT_TRUE(sim.WaitForOutput("Writing new program *", &soFar, kLimitMs)) << soFar;
  if (GetParam() == StopFrom::kTerminal) {
    ASSERT_TRUE(terminal.PressCtrlC());
  } else {
    sim.Signal(SIGINT);
  }
  ProcessResult r = sim.Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, 0);  // hexflash's own status for a failed run
  const std::string tail = r.out.substr(r.out.rfind("Writing new program "));
  EXPECT_EQ(tail.substr(tail.find_last_of('*') + 1), "Error: interrupted\n") << r.out;
  // Only a stop sent to the simulator alone is passed on, and noted so.
  const std::string stops = ReadFile(events);
  EXPECT_EQ(stops.find("stop SIGINT passed on\n") != std::string::npos,
            GetParam() == StopFrom::kProcess)
      << stops;
}

INSTANTIATE_TEST_SUITE_P(SentBy, SimPassesAStopOn,
                         testing::Values(StopFrom::kTerminal, StopFrom::kProcess),
                         [](const testing::TestParamInfo<StopFrom> &i) {
                           return std::string(i.param == StopFrom::kTerminal ? "CtrlCAtTerminal"
                                                                              : "KillToSimulator");
                         });

}  // namespace
