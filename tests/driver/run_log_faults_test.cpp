// The run log when things go wrong around it: a fifo nobody reads, a folder,
// a link someone else planted, a second stop signal, standard output closed
// early, and a file system that fills up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/run_tool.h"
#include "tests/support/small_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

using Json = nlohmann::json;

constexpr int kLimitMs = 20000;
constexpr int kNobody = 65534;
const std::string kTool = HEXFLASH_BINARY_DIR "/hexflash";
const std::string kSim = HEXFLASH_BINARY_DIR "/hexflash-sim";
const std::string kBlink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";

ProcessResult RunLogged(const std::string &log) {
  return RunTool({"p", kBlink}, {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=", "HEXFLASH_LOG=" + log});
}

struct Unopenable {
  const char *name;
  std::string reason;
};

std::ostream &operator<<(std::ostream &os, const Unopenable &u) { return os << u.name; }

const std::string kPlanted = "a symbolic link in a shared folder that belongs to neither you "
                             "nor the folder's owner (not followed)";

const Unopenable kUnopenable[] = {
    {"FifoWithNoReader", "a fifo that no program is reading"},
    {"Folder", "Is a directory"},
    // "runs.log/" and "runs.log/." ask for a folder: the file of that name is not it.
    {"FileWithATrailingSlash", "Not a directory"},
    {"FileWithADotAfterIt", "Not a directory"},
    {"SomeoneElsesLink", kPlanted},
    {"SomeoneElsesFolderLink", kPlanted},
};

class UnopenableLog : public testing::TestWithParam<Unopenable> {};

// Refused at once with its reason, before any adapter; never a hang.
TEST_P(UnopenableLog, RefusedAtOnceWithItsReason) {
  const Unopenable &u = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string log = dir / "runs.log";
  const std::string target = dir / "target.txt";
  if (u.reason.rfind("a fifo", 0) == 0) {
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  }
  if (u.reason == "Is a directory") {
    ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
  }
  if (u.reason == "Not a directory") {
    WriteFile(target, "");
    log = target + (std::string(u.name) == "FileWithADotAfterIt" ? "/." : "/");
  }
  if (u.reason == kPlanted) {
    // Planted in a folder like /tmp, as the last part or as a folder on the way.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user";
    const std::string shared = dir / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    WriteFile(target, "");
    const bool folderLink = std::string(u.name) == "SomeoneElsesFolderLink";
    const std::string link = shared + (folderLink ? "/logs" : "/runs.log");
    ASSERT_EQ(symlink(folderLink ? dir.path().c_str() : target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
    log = folderLink ? link + "/target.txt" : link;
  }
  ProcessResult r = RunLogged(log);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.out, kBanner + "Error:unable to open log file " + log + "\n");
  EXPECT_EQ(r.err, "hexflash: " + log + ": " + u.reason + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(target), "");
}

INSTANTIATE_TEST_SUITE_P(Logs, UnopenableLog, testing::ValuesIn(kUnopenable),
                         [](const testing::TestParamInfo<Unopenable> &i) { return i.param.name; });

// The user's own link is followed; a fifo with a reader gets its line.
TEST(LogTarget, OwnLinkAndReadFifoGetTheRecord) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string target = dir / "target.log";
  const std::string link = dir / "link.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(RunLogged(link).status, 0);
  EXPECT_EQ(Json::parse(ReadFile(target))["error"], "Found no FT device");

  const std::string fifo = dir / "runs.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ChildProcess reader({"/bin/cat", fifo}, CleanEnvironment({}));
  // cat opens its end first: until then a run would be refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(RunLogged(fifo).status, 0);
  const ProcessResult read = reader.Finish(kLimitMs);
  EXPECT_EQ(Json::parse(read.out)["error"], "Found no FT device");
}

// A second stop ends the run at once, and its record is still written:
// status 0, error "interrupted", the stage it was in, what the file lost and
// the run's diagnostics.
TEST(LogInterrupted, ASecondStopStillWritesTheRecord) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string log = dir / "runs.log";
  // blink.hex with its row at 0x0400 given again, with a wrong checksum.
  const std::string file = dir / "losses.hex";
  std::string text = ReadFile(kBlink);
  text.insert(text.rfind(":00000001FF"), ":10040000EA671C000EEB6700491E7800B3B946008F\n");
  WriteFile(file, text);
  // Command 19 is blink.hex's first write row: no reply comes.
  ChildProcess run({kSim, "--board", "quiet=19", "--", kTool, "p", file},
                   CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_LOG=" + log}));
  std::string soFar;
  ASSERT_TRUE(run.WaitForOutput("Writing new program ", &soFar, kLimitMs));
  run.Signal(SIGINT);  // the simulator passes each stop on
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run.Signal(SIGINT);
  ProcessResult r = run.Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.out.find("Time-out in getb"), std::string::npos) << r.out;
  const std::string record = ReadFile(log);
  ASSERT_EQ(SplitLines(record).size(), 1u) << record;
  const Json line = Json::parse(record, nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << record;
  EXPECT_EQ(line["status"], 0);
  EXPECT_EQ(line["error"], "interrupted");
  EXPECT_EQ(line["failed_stage"], "write");
  EXPECT_EQ(line["slots"], 1152);
  EXPECT_TRUE(line["stages"].contains("erase")) << record;
  EXPECT_EQ(line["dropped_bytes"], 0);
  EXPECT_EQ(line["overlapping_bytes"], 12);
  EXPECT_EQ(line["checksum_errors"], 1);
  std::vector<std::string> detail;
  for (const std::string &l : SplitLines(r.err)) {
    if (l.rfind("hexflash: ", 0) == 0) detail.push_back(l.substr(10));  // not the simulator's
  }
  EXPECT_EQ(detail.size(), 2u) << r.err;
  EXPECT_EQ(line["detail"], Json(detail)) << r.err;
}

// "| head -1" takes the banner and goes: the run stops between commands as
// after Ctrl-C, leaves its record, and the next run programs the board.
TEST(LogOutputClosed, TheRunStopsLeavesItsRecordAndTheNextRunSucceeds) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string log = dir / "runs.log";
  ChildProcess sim({kSim, "--serve", "--board", "id=255"}, CleanEnvironment({}));
  std::string board, ports;
  ASSERT_TRUE(sim.ReadLine(&board, kLimitMs) && sim.ReadLine(&ports, kLimitMs));
  ports.pop_back();
  const std::vector<std::string> env = {"HEXFLASH_LINK=serial", ports, "HEXFLASH_LOG=" + log};
  ProcessResult cut = ChildProcess({"/bin/sh", "-c", "'" + kTool + "' p '" + kBlink + "' | head -1"},
                                   CleanEnvironment(env))
                          .Finish(kLimitMs);
  EXPECT_EQ(cut.out, kBanner);
  EXPECT_NE(cut.err.find("hexflash: standard output was closed; stopping after the command in "
                         "progress\n"),
            std::string::npos)
      << cut.err;
  ProcessResult next = ChildProcess({kTool, "p", kBlink}, CleanEnvironment(env)).Finish(kLimitMs);
  EXPECT_EQ(next.status, 1) << next.out;
  const std::vector<std::string> lines = SplitLines(ReadFile(log));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Json::parse(lines[0])["error"], "interrupted");
  EXPECT_EQ(Json::parse(lines[0])["status"], 0);
  EXPECT_EQ(Json::parse(lines[1])["status"], 1);
  sim.Signal(SIGTERM);
  sim.Finish(kLimitMs);
}

// An 8 KiB file system: the runs whose line does not fit say so with the
// real reason and leave nothing behind; once there is room again, every
// line in the log is whole.
TEST(LogFull, AFullFileSystemLeavesOnlyWholeLines) {
  const SmallFileSystem small("8k");
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (" << small.why() << ")";
  const std::string filler = small / "filler";
  const std::string log = small / "runs.log";
  // A file name long enough that each line is some 600 bytes.
  const std::string file = small.Beside(std::string(200, 'f') + ".hex");
  WriteFile(file, ReadFile(kBlink));
  const std::vector<std::string> env = {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=",
                                        "HEXFLASH_LOG=" + log};
  // tmpfs hands out whole pages: with one of its two pages taken, the log's
  // page fills line by line until a line fits only in part.
  WriteFile(filler, std::string(4096, 'x'));
  bool sawFull = false;
  for (int k = 0; k < 10; ++k) {
    ProcessResult r = RunTool({"p", file}, env);
    EXPECT_EQ(r.status, 0);
    for (const std::string &line : SplitLines(r.err)) {
      if (line.find("log file") == std::string::npos) continue;
      EXPECT_EQ(line, "hexflash: unable to write log file " + log + ": No space left on device");
      sawFull = true;
    }
  }
  EXPECT_TRUE(sawFull);
  std::filesystem::remove(filler);
  EXPECT_EQ(RunTool({"p", file}, env).err.find("log file"), std::string::npos);
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.back(), '\n');
  for (const std::string &line : SplitLines(text)) {
    EXPECT_FALSE(Json::parse(line, nullptr, false).is_discarded()) << line;
  }
}

// Many runs at once on a 64 KiB file system that fills up again and again
// (a page freed every few runs): every line in the log parses, none torn
// and none glued to the next.
TEST(LogFull, ParallelRunsOnANearlyFullFileSystemLeaveOnlyWholeLines) {
  const SmallFileSystem small("64k");
  if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (" << small.why() << ")";
  const std::string log = small / "runs.log";
  const std::string file = small.Beside(std::string(200, 'f') + ".hex");
  WriteFile(file, ReadFile(kBlink));
  // Pages of filler up to the last one, which the log begins in.
  std::vector<std::string> fillers;
  for (int k = 0; k < 16; ++k) {
    fillers.push_back(small / ("filler" + std::to_string(k)));
    WriteFile(fillers.back(), std::string(4096, 'x'));
  }
  for (const std::string &filler : fillers) {
    if (std::filesystem::file_size(filler) != 4096) std::filesystem::remove(filler);
  }
  std::filesystem::remove(fillers.front());
  // Each writer: runs one after another, a page freed by the first at every
  // fourth run.
  const std::string run = "'" + kTool + "' p '" + file + "' >/dev/null 2>&1";
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < 12; ++w) {
    std::string script = "k=0; while [ $k -lt 40 ]; do k=$((k + 1)); " + run;
    if (w == 0) script += "; [ $((k % 4)) -eq 0 ] && rm -f '" + small / "filler" + "$((k / 4))'";
    script += "; done; true";
    writers.emplace_back(new ChildProcess(
        {"/bin/sh", "-c", script},
        CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=", "HEXFLASH_LOG=" + log})));
  }
  for (auto &writer : writers) EXPECT_EQ(writer->Finish(60000).status, 0);
  const std::string text = ReadFile(log);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = SplitLines(text);
  EXPECT_LT(lines.size(), 12u * 40u) << "the file system never filled up";
  for (const std::string &line : lines) {
    EXPECT_FALSE(Json::parse(line, nullptr, false).is_discarded()) << line.size() << " bytes";
  }
}

}  // namespace
