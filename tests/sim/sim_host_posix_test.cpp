// hexflash-sim's host steps in-process: what the signal handler writes, which
// stops the command mode passes on, the dump file's mode, the dump names and
// the summary line, each aimed at directly rather than through a process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/dump_file_posix.h"
#include "sim/sim_host_posix.h"
#include "sim/sim_options.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

TEST(SimHostSteps, WakeByteMarksEverySignalNoProcessSent) {
  struct Case {
    int code;
    bool toGroup;
  };
  for (const Case &c : {Case{SI_USER, false}, Case{SI_QUEUE, false}, Case{SI_TKILL, false},
                        Case{SI_KERNEL, true}}) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_code = c.code;
    EXPECT_EQ(WakeByte(SIGINT, &info), SIGINT | (c.toGroup ? kSignalToGroup : 0)) << c.code;
  }
  EXPECT_EQ(WakeByte(SIGHUP, nullptr), SIGHUP | kSignalToGroup);
}

// The command itself puts a signal's byte into the simulator's wake pipe
// (through /proc, as the handler would have), so the byte arrives while the
// command runs. A stop a process sent the simulator ends the command; one the
// terminal sent the whole group, or a signal that is no stop, does not.
struct StopCase {
  const char *name;
  unsigned char byte;
  int status;  // the command's: 3 when it ran to its end
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class SimCommandMode : public testing::TestWithParam<StopCase> {};

TEST_P(SimCommandMode, PassesOnOnlyTheStopsSentToTheSimulatorAlone) {
  SimHost host;
  SimOptions opts;
  opts.boards.push_back(BoardConfig());
  ASSERT_TRUE(SetUpSimHost(opts, &host));
  CatchSignals(host);
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", GetParam().byte);
  std::string script = "printf '" + std::string(octal) + "' >/proc/" +
                       std::to_string(getpid()) + "/fd/" + std::to_string(host.wakeWrite) +
                       " && sleep 0.3; exit 3";
  std::string sh = "/bin/sh", dashC = "-c";
  opts.command = {sh.data(), dashC.data(), script.data()};
  int status = -1;
  ASSERT_TRUE(CommandMode(&host, opts, &status));
  EXPECT_EQ(status, GetParam().status);
  EXPECT_EQ(FinishSimHost(&host, status), GetParam().status);
  signal(SIGCHLD, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SimCommandMode,
    testing::Values(StopCase{"SigtermFromAProcess", SIGTERM, 128 + SIGTERM},
                    StopCase{"SighupFromAProcess", SIGHUP, 128 + SIGHUP},
                    StopCase{"SigtermToTheGroup", SIGTERM | kSignalToGroup, 3},
                    StopCase{"SigintToTheGroup", SIGINT | kSignalToGroup, 3},
                    StopCase{"SigchldIsNoStop", SIGCHLD, 3}),
    [](const testing::TestParamInfo<StopCase> &i) { return std::string(i.param.name); });

// The dump takes the mode a plain create would give it, or the old file's,
// never the private mode of the temporary file it is written to first.
TEST(SimDumpFile, GetsTheModeOfAPlainCreateOrOfTheFileItReplaces) {
  struct Case {
    mode_t umask;
    int oldMode;  // -1: no file there yet
    mode_t expected;
  };
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const mode_t saved = umask(022);
  int n = 0;
  for (const Case &c : {Case{022, -1, 0644}, Case{027, -1, 0640}, Case{002, -1, 0664},
                        Case{022, 0604, 0604}, Case{077, 0660, 0660}}) {
    const std::string path = dir / ("mem-" + std::to_string(++n) + ".hex");
    SCOPED_TRACE(path);
    if (c.oldMode >= 0) {
      WriteFile(path, "old\n");
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.oldMode)), 0);
    }
    umask(c.umask);
    DumpFile dump;
    std::string why;
    ASSERT_TRUE(PrepareDumpFile(path, &dump, &why)) << why;
    ASSERT_TRUE(CommitDumpFile(&dump, ProgramImage(), &why)) << why;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(Octal(st.st_mode & 07777), Octal(c.expected));
  }
  umask(saved);
}

TEST(SimDumpFile, EachOfSeveralBoardsGetsItsNumberBeforeTheExtension) {
  struct Case {
    const char *base;
    size_t index, boards;
    const char *expected;
  };
  for (const Case &c : {Case{"mem.hex", 0, 1, "mem.hex"}, Case{"mem.hex", 1, 2, "mem-2.hex"},
                        Case{"mem", 0, 2, "mem-1"}, Case{"out.d/mem", 0, 2, "out.d/mem-1"},
                        Case{".hex", 0, 2, ".hex-1"}, Case{"out/.hex", 2, 3, "out/.hex-3"},
                        Case{"out/mem.a.hex", 0, 2, "out/mem.a-1.hex"}}) {
    EXPECT_EQ(DumpPath(c.base, c.index, c.boards), c.expected) << c.base;
  }
}

// Every kind of trouble on one board, in the summary's order.
TEST(SimSummary, NamesEveryTroubleOfABoardInOneLine) {
  PtyLink fresh;
  fresh.board = std::make_unique<Board>(BoardConfig());
  fresh.path = "/dev/pts/5";
  EXPECT_EQ(SummaryLine(0, fresh, ""),
            "hexflash-sim: board 1 (id 255) on /dev/pts/5: 0 blocks erased, 0 rows written, "
            "0 rows read, run command: no, stray bytes: 0");

  BoardConfig config;
  std::string why;
  ASSERT_TRUE(ParseBoardConfig("id=7,nak=1,hangup=3", &config, &why)) << why;
  PtyLink troubled;
  troubled.board = std::make_unique<Board>(config);
  troubled.path = "/dev/pts/77";
  // Two bytes that fit nothing, the greeting, a refused erase, a good one,
  // then a write header the line drops at.
  const std::vector<uint8_t> traffic = {1, 2, 7, 0x1E, 0x15, 0x40, 0, 0x15, 0, 0,
                                        0x16, 0, 0, 8, 0};
  std::vector<uint8_t> answers;
  troubled.board->Receive(traffic.data(), traffic.size(), &answers);
  EXPECT_EQ(SummaryLine(1, troubled, "cannot write m.hex: Is a directory"),
            "hexflash-sim: board 2 (id 7) on /dev/pts/77: 1 blocks erased, 0 rows written, "
            "0 rows read, run command: no, stray bytes: 2, commands refused: 1, line dropped, "
            "dump not written (cannot write m.hex: Is a directory)");
}

}  // namespace
