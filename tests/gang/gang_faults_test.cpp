// hexflash-gang misused and under faults, as real processes: tools that only
// pretend, FILE on a pipe, one board in two slots, a gang killed outright or
// read by "| head", planted links, few descriptors, an unwritable folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gang/gang_support.h"

namespace {

constexpr int kNobody = 65534;

std::string Shell(const std::vector<std::string> &words) {
  std::string line;
  for (const std::string &word : words) line += (line.empty() ? "'" : " '") + word + "'";
  return line;
}

struct Pretender {
  const char *name;
  std::string tool;  // HEXFLASH_TOOL
};

std::ostream &operator<<(std::ostream &os, const Pretender &p) { return os << p.name; }

const Pretender kPretenders[] = {
    {"False", "/bin/false"},
    {"Sleep", "sleep"},
};

class ExitOneIsNotEnough : public testing::TestWithParam<Pretender> {};

// Exit status 1 without a record or output of a whole run is not a PASS.
TEST_P(ExitOneIsNotEnough, TheSlotFails) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ProcessResult r = ChildProcess({kGang, "--out", dir / "out", "--port", "/dev/null", "p", kBlink},
                                 CleanEnvironment({"HEXFLASH_TOOL=" + GetParam().tool}))
                        .Finish(kLimitMs);
  EXPECT_EQ(r.status, 1) << r.out;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].verdict, "FAIL");
  EXPECT_EQ(results[0].rest, "exit status 1, but no run record and no whole run in its output");
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 1 slots: 0 PASS, 1 FAIL");
}

INSTANTIATE_TEST_SUITE_P(Tools, ExitOneIsNotEnough, testing::ValuesIn(kPretenders),
                         [](const testing::TestParamInfo<Pretender> &i) { return i.param.name; });

// The table's error comes from the record, not from a line that happens to
// hold "Error:" (here the file's own path in "Open target file ...").
TEST(GangRecord, AnErrorInThePathDoesNotReplaceTheSlotsError) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir / "Error:mine.hex";
  WriteFile(file, ReadFile(kBlink));
  ProcessResult r = RunGang(dir, Boards(2, 2, "id=3"), {"p", file});
  EXPECT_EQ(r.status, 1) << r.out;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].verdict, "PASS");
  EXPECT_EQ(results[1].rest.rfind("Error:Failed: There is no ID 255 device [", 0), 0u)
      << results[1].rest;
  // Each slot's own record, and every record in the user's log.
  for (int k = 1; k <= 2; ++k) {
    const std::string text = ReadFile(dir / ("out/slot-" + std::to_string(k) + ".json"));
    ASSERT_EQ(SplitLines(text).size(), 1u) << text;
    EXPECT_EQ(nlohmann::json::parse(text)["status"], k == 1 ? 1 : 0);
  }
  EXPECT_EQ(SplitLines(ReadFile(dir / "runs.log")).size(), 2u);
}

// A port that does not exist reads as such in the table, not as a bare
// FT_Open failure.
TEST(GangRecord, AMissingPortIsNamedAsSuch) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const ProcessResult r =
      ChildProcess({kGang, "--out", dir / "out", "--port", dir / "no-such-port", "p", kBlink},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}))
          .Finish(kLimitMs);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].rest, "Error:FT_Open failed [" + (dir / "no-such-port") + ": no such port]");
}

// FILE on a pipe: read once by the gang, every slot gets the whole copy.
TEST(GangInput, APipeAsFileGivesEveryBoardTheWholeProgram) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const Reference ref = ProgramOneBoard(dir, kBlink);
  std::vector<std::string> gang = {kSim, "--dump", dir / "mem.hex"};
  const std::vector<std::string> boards = Boards(4, 0, "");
  gang.insert(gang.end(), boards.begin(), boards.end());
  gang.insert(gang.end(), {"--", kGang, "--out", dir / "out", "p", "/dev/stdin"});
  ProcessResult r = ChildProcess({"/bin/sh", "-c", "cat " + Shell({kBlink}) + " | " + Shell(gang)},
                                 CleanEnvironment({"HEXFLASH_LINK=serial"}))
                        .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dir / "out/input.hex"), ReadFile(kBlink));
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("board " + std::to_string(k));
    EXPECT_EQ(ReadFile(dir / ("mem-" + std::to_string(k) + ".hex")), ref.memory);
  }
}

// A full image on a pipe (large.hex is 88 KiB) is taken whole.
TEST(GangInput, APipedFullImageIsCopiedWhole) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string large = HEXFLASH_SOURCE_DIR "/examples/large.hex";
  ProcessResult r =
      ChildProcess({"/bin/sh", "-c",
                    "cat " + Shell({large}) + " | " +
                        Shell({kGang, "--out", dir / "out", "--port", "/dev/null", "p", "/dev/stdin"})},
                   CleanEnvironment({"HEXFLASH_TOOL=/bin/true"}))
          .Finish(kLimitMs);
  EXPECT_EQ(r.status, 1) << r.err;  // /bin/true programs nothing
  const std::string copy = ReadFile(dir / "out/input.hex");
  EXPECT_EQ(copy.size(), ReadFile(large).size());
  EXPECT_TRUE(copy == ReadFile(large));
}

// FILE replaced while the gang runs one slot at a time: the gang read it
// before the first slot started, so every board gets that program and every
// record names the same bytes.
TEST(GangInput, AFileReplacedDuringTheRunChangesNoBoard) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const Reference ref = ProgramOneBoard(dir, kBlink);
  const std::string file = dir / "program.hex";
  WriteFile(file, ReadFile(kBlink));
  std::vector<std::string> argv = {kSim, "--dump", dir / "mem.hex"};
  const std::vector<std::string> boards = Boards(3, 0, "");
  argv.insert(argv.end(), boards.begin(), boards.end());
  argv.insert(argv.end(), {"--", kGang, "--out", dir / "out", "--jobs", "1", "p", file});
  ChildProcess gang(argv, CleanEnvironment({"HEXFLASH_LINK=serial"}));
  // Slot 1 has started (its output file is there): replace FILE by another
  // program, as a build finishing under the gang would.
  const std::string first = dir / "out/slot-1.out";
  for (int waited = 0; access(first.c_str(), F_OK) != 0 && waited < kLimitMs; waited += 5) {
    usleep(5000);
  }
  const std::string other = dir / "other.hex";
  WriteFile(other, ReadFile(HEXFLASH_SOURCE_DIR "/examples/large.hex"));
  ASSERT_EQ(rename(other.c_str(), file.c_str()), 0);
  ProcessResult r = gang.Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string digest;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("board " + std::to_string(k));
    EXPECT_EQ(ReadFile(dir / ("mem-" + std::to_string(k) + ".hex")), ref.memory);
    const nlohmann::json record =
        nlohmann::json::parse(ReadFile(dir / ("out/slot-" + std::to_string(k) + ".json")));
    ASSERT_TRUE(record["file_sha256"].is_string()) << record.dump();
    if (k == 1) digest = record["file_sha256"];
    EXPECT_EQ(record["file_sha256"], digest);
  }
}

struct Duplicate {
  const char *name;
  std::vector<std::string> args;  // LINK stands for a link to /dev/null
  std::vector<std::string> env;
  std::string reason;
};

std::ostream &operator<<(std::ostream &os, const Duplicate &d) { return os << d.name; }

const Duplicate kDuplicates[] = {
    {"PortTwice", {"--port", "/dev/null", "--port", "/dev/null"}, {},
     "slots 1 and 2 are the same board: /dev/null and /dev/null"},
    {"PortsListTwice", {}, {"HEXFLASH_PORTS=/dev/zero:/dev/null:/dev/null"},
     "slots 2 and 3 are the same board: /dev/null and /dev/null"},
    {"PortAndALinkToIt", {"--port", "/dev/null", "--port", "LINK"}, {},
     "slots 1 and 2 are the same board: /dev/null and LINK (/dev/null)"},
};

class OneSlotPerBoard : public testing::TestWithParam<Duplicate> {};

TEST_P(OneSlotPerBoard, ASecondSlotOnTheSameBoardIsAUsageError) {
  const Duplicate &d = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string link = dir / "link";
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  auto placed = [&](std::string text) {
    const size_t at = text.find("LINK");
    if (at != std::string::npos) text.replace(at, 4, link);
    return text;
  };
  std::vector<std::string> argv = {kGang, "--out", dir / "out"};
  for (const std::string &a : d.args) argv.push_back(placed(a));
  argv.insert(argv.end(), {"p", kBlink});
  std::vector<std::string> env = {"HEXFLASH_TOOL=/bin/true"};
  env.insert(env.end(), d.env.begin(), d.env.end());
  ProcessResult r = ChildProcess(argv, CleanEnvironment(env)).Finish(kLimitMs);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(SplitLines(r.err).at(0), "hexflash-gang: " + placed(d.reason));
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Slots, OneSlotPerBoard, testing::ValuesIn(kDuplicates),
                         [](const testing::TestParamInfo<Duplicate> &i) { return i.param.name; });

// A gang killed outright takes its slots with it: each finishes its command
// and lets go of its port, and a gang started at once programs every board.
TEST(GangKilled, ASecondGangStartedAtOncePassesEverySlot) {
  ServedBoards served(4, {"--baud", "115200"});
  ASSERT_EQ(served.ports().size(), 4u);
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> env = {"HEXFLASH_LINK=serial",
                                        "HEXFLASH_PORTS=" + served.List(":")};
  const std::string large = HEXFLASH_SOURCE_DIR "/examples/large.hex";
  ChildProcess first({kGang, "--out", dir / "first", "p", large}, CleanEnvironment(env));
  std::string soFar;
  ASSERT_TRUE(first.WaitForOutput(" write\n", &soFar, kLimitMs));
  first.Signal(SIGKILL);
  EXPECT_EQ(first.Finish(kLimitMs).status, 128 + SIGKILL);
  ProcessResult second =
      ChildProcess({kGang, "--out", dir / "second", "p", large}, CleanEnvironment(env))
          .Finish(60000);
  EXPECT_EQ(second.status, 0) << second.out;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(second.out, &results, &total)) << second.out;
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 4 slots: 4 PASS, 0 FAIL") << second.out;
  // The first gang's slots stopped as interrupted runs do, each with its record.
  for (int k = 1; k <= 4; ++k) {
    const std::string text = ReadFile(dir / ("first/slot-" + std::to_string(k) + ".json"));
    ASSERT_FALSE(text.empty()) << "slot " << k;
    EXPECT_EQ(nlohmann::json::parse(text)["error"], "interrupted") << text;
  }
}

// "| head -3" takes the first lines and goes: the boards are still all
// programmed, and the table comes on standard error.
TEST(GangOutputClosed, EverySlotIsStillProgrammed) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const Reference ref = ProgramOneBoard(dir, kBlink);
  std::vector<std::string> gang = {kSim, "--dump", dir / "mem.hex"};
  const std::vector<std::string> boards = Boards(4, 0, "");
  gang.insert(gang.end(), boards.begin(), boards.end());
  gang.insert(gang.end(), {"--", kGang, "--out", dir / "out", "p", kBlink});
  const std::string status = dir / "status";
  ProcessResult r =
      ChildProcess({"/bin/sh", "-c",
                    "(" + Shell(gang) + "; echo $? > " + Shell({status}) + ") | head -3"},
                   CleanEnvironment({"HEXFLASH_LINK=serial"}))
          .Finish(kLimitMs);
  EXPECT_EQ(SplitLines(r.out).size(), 3u) << r.out;
  EXPECT_EQ(ReadFile(status), "0\n") << r.err;
  EXPECT_NE(r.err.find("\ntotal 4 slots: 4 PASS, 0 FAIL"), std::string::npos) << r.err;
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("board " + std::to_string(k));
    EXPECT_EQ(ReadFile(dir / ("mem-" + std::to_string(k) + ".hex")), ref.memory);
  }
}

// Closed from the start, standard output's number is not handed to the
// first file the gang opens: the log holds only the slots' records, and the
// table comes on standard error as for a reader that went away.
TEST(GangOutputClosed, ClosedAtStartTheLogHoldsOnlyRecords) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> gang = {kSim};
  const std::vector<std::string> boards = Boards(2, 0, "");
  gang.insert(gang.end(), boards.begin(), boards.end());
  gang.insert(gang.end(), {"--", kGang, "--log", dir / "runs.jsonl", "--out", dir / "out", "p", kBlink});
  ProcessResult r = ChildProcess({"/bin/sh", "-c", Shell(gang) + " >&-"},
                                 CleanEnvironment({"HEXFLASH_LINK=serial"}))
                        .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hexflash-gang: standard output closed (Bad file descriptor); the slots go "
                       "on\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\ntotal 2 slots: 2 PASS, 0 FAIL"), std::string::npos) << r.err;
  const std::vector<std::string> lines = SplitLines(ReadFile(dir / "runs.jsonl"));
  EXPECT_EQ(lines.size(), 2u);
  for (const std::string &line : lines) {
    EXPECT_TRUE(nlohmann::json::accept(line)) << line;
  }
}

// Each slot's hexflash has standard input on /dev/null, its output pipe on
// 1 and 2, and nothing else: no other slot's file, no second /dev/null.
TEST(GangDescriptors, EachChildGetsExactlyItsThreeStreams) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string tool = dir / "list-fds";
  // ls itself holds the folder it lists on 3.
  WriteFile(tool, "#!/bin/sh\nexec /bin/ls -l /proc/$$/fd\n");
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  ProcessResult r = ChildProcess({kGang, "--out", dir / "out", "--port", "/dev/null", "--port",
                                  "/dev/zero", "--port", "/dev/full", "p", kBlink},
                                 CleanEnvironment({"HEXFLASH_TOOL=" + tool}))
                        .Finish(kLimitMs);
  ASSERT_EQ(r.status, 1) << r.out;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("slot " + std::to_string(k));
    std::vector<std::string> targets;
    for (const std::string &line : SplitLines(ReadFile(dir / ("out/slot-" + std::to_string(k) + ".out")))) {
      const size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      const size_t name = line.rfind(' ', arrow - 1) + 1;
      targets.push_back(line.substr(name, arrow - name) + " " + line.substr(arrow + 4, 5));
    }
    ASSERT_EQ(targets.size(), 4u) << ReadFile(dir / ("out/slot-" + std::to_string(k) + ".out"));
    EXPECT_EQ(targets[0], "0 /dev/");
    EXPECT_EQ(targets[1], "1 pipe:");
    EXPECT_EQ(targets[2], "2 pipe:");
    EXPECT_EQ(targets[3], "3 /proc");
  }
}

// The folder for the slot files is the gang's own: an existing one is taken
// only when it is empty and this user's, so a planted link is never written
// through.
TEST(GangFolder, AFolderWithALinkPlantedInItIsRefused) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string shared = dir / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string precious = dir / "precious.txt";
  WriteFile(precious, "keep\n");
  const std::string out = shared + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  ASSERT_EQ(symlink(precious.c_str(), (out + "/slot-1.out").c_str()), 0);
  ProcessResult r = ChildProcess({kGang, "--out", out, "--port", "/dev/null", "p", kBlink},
                                 CleanEnvironment({"HEXFLASH_TOOL=/bin/true"}))
                        .Finish(kLimitMs);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "hexflash-gang: cannot use folder " + out + ": exists and is not empty\n");
  EXPECT_EQ(ReadFile(precious), "keep\n");

  // Empty but someone else's: refused too; empty and ours: taken.
  const std::string theirs = shared + "/theirs";
  ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    r = ChildProcess({kGang, "--out", theirs, "--port", "/dev/null", "p", kBlink},
                     CleanEnvironment({"HEXFLASH_TOOL=/bin/true"}))
            .Finish(kLimitMs);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "hexflash-gang: cannot use folder " + theirs + ": exists and belongs to another user\n");
  }
  const std::string ours = dir / "ours";
  ASSERT_EQ(mkdir(ours.c_str(), 0777), 0);
  r = ChildProcess({kGang, "--out", ours, "--port", "/dev/null", "p", kBlink},
                   CleanEnvironment({"HEXFLASH_TOOL=/bin/true"}))
          .Finish(kLimitMs);
  EXPECT_EQ(r.status, 1) << r.err;  // /bin/true exits 0: a failed slot, not a usage error
  EXPECT_TRUE(std::filesystem::exists(ours + "/slot-1.json"));
}

// A folder the user cannot write to is a usage error, before any slot.
TEST(GangFolder, AnUnwritableFolderIsStatusTwo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // Empty and the user's own, but not writable: taken, then refused.
  const std::string out = dir / "out";
  ASSERT_EQ(mkdir(out.c_str(), 0555), 0);
  ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
  // The build and source folders may sit below a folder "nobody" cannot
  // enter, so that user runs copies of the gang and the file from here.
  const std::string gang = dir / "hexflash-gang";
  const std::string file = dir / "blink.hex";
  std::filesystem::copy_file(kGang, gang);
  ASSERT_EQ(chmod(gang.c_str(), 0755), 0);
  WriteFile(file, ReadFile(kBlink));
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  ChildSetup setup;
  setup.runAsUid = kNobody;
  setup.cwd = "/";
  ProcessResult r = ChildProcess({gang, "--out", out, "--port", "/dev/null", "p", file},
                                 CleanEnvironment({"HEXFLASH_TOOL=/bin/true"}), setup)
                        .Finish(kLimitMs);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "hexflash-gang: cannot use folder " + out + ": Permission denied\n");
}

// 64 boards with only 100 descriptors: the gang raises its own limit as far
// as it may, and starts a slot only when its descriptors are free.
TEST(GangLimits, SixtyFourBoardsUnderAHundredDescriptorsAllPass) {
  ServedBoards served(64, {});
  ASSERT_EQ(served.ports().size(), 64u);
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ProcessResult r =
      ChildProcess({"/bin/sh", "-c",
                    "ulimit -n 100 && exec " + Shell({kGang, "--out", dir / "out", "p", kBlink})},
                   CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=" + served.List(":")}))
          .Finish(120000);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  EXPECT_EQ(total.substr(0, total.rfind(',')), "total 64 slots: 64 PASS, 0 FAIL");
}

// The user's log is --log, never an inherited HEXFLASH_LOG kept ahead of it;
// without --log the inherited one gets the records.
TEST(GangLog, LogOptionTakesPrecedenceOverAnInheritedLog) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string inherited = dir / "inherited.log";
  const std::string given = dir / "given.log";
  std::vector<std::string> argv = {kSim};
  const std::vector<std::string> boards = Boards(2, 0, "");
  argv.insert(argv.end(), boards.begin(), boards.end());
  argv.insert(argv.end(), {"--", kGang, "--out", dir / "one", "--log", given, "p", kBlink});
  ProcessResult r =
      ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_LOG=" + inherited}))
          .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(SplitLines(ReadFile(given)).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(inherited));

  argv = {kSim};
  argv.insert(argv.end(), boards.begin(), boards.end());
  argv.insert(argv.end(), {"--", kGang, "--out", dir / "two", "p", kBlink});
  r = ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_LOG=" + inherited}))
          .Finish(kLimitMs);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const std::string &line : SplitLines(ReadFile(inherited))) {
    EXPECT_EQ(nlohmann::json::parse(line)["status"], 1) << line;
  }
  EXPECT_EQ(SplitLines(ReadFile(inherited)).size(), 2u);
}

}  // namespace
