// What a gang run leaves for a production line: every slot's record in the
// user's log in slot order, joined up by slot, gang_run and gang_slots (a
// killed slot included), and with --numbers a number for every board, in
// its memory and its record, never handed out twice.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "tests/gang/gang_support.h"
#include "tests/support/hex_slots.h"

namespace {

using Json = nlohmann::json;

std::vector<Json> LogLines(const std::string &path) {
  std::vector<Json> lines;
  for (const std::string &line : SplitLines(ReadFile(path))) lines.push_back(Json::parse(line));
  return lines;
}

// "... (run ID)" at the end of the total line.
std::string RunIdOf(const std::string &total) {
  const size_t at = total.rfind("(run ");
  return at == std::string::npos ? "" : total.substr(at + 5, total.size() - at - 6);
}

ProcessResult GangUnderSim(const TempDir &dir, const std::string &name,
                           const std::vector<std::string> &boards,
                           const std::vector<std::string> &gangArgs,
                           const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv = {kSim, "--dump", dir / (name + ".hex")};
  argv.insert(argv.end(), boards.begin(), boards.end());
  argv.insert(argv.end(), {"--", kGang, "--out", dir / name, "--log", dir / (name + ".log")});
  argv.insert(argv.end(), gangArgs.begin(), gangArgs.end());
  std::vector<std::string> all = {"HEXFLASH_LINK=serial"};
  all.insert(all.end(), env.begin(), env.end());
  return ChildProcess(argv, CleanEnvironment(all)).Finish(kLimitMs);
}

// Four slots, slot 2 failing, then again with slot 3's hexflash killed
// outright (SIGKILL: it writes no record of its own).
TEST(GangRecords, FourLinesInSlotOrderWithOneGangRunAKilledSlotIncluded) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string tool = dir / "tool.sh";
  WriteFile(tool,
            "#!/bin/sh\n"
            "[ \"$HEXFLASH_PORT\" = \"$KILL_PORT\" ] && (sleep 2; kill -KILL $$) &\n"
            "exec " HEXFLASH_BINARY_DIR "/hexflash \"$@\"\n");
  chmod(tool.c_str(), 0755);
  const std::string wrapper =
      "p=${HEXFLASH_PORTS#*:}; p=${p#*:}; KILL_PORT=${p%%:*} exec \"$@\"";
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "whole");
    const std::string name = kill ? "killed" : "whole";
    std::vector<std::string> boards = Boards(4, 2, "id=3");
    if (kill) boards[5] = "quiet=1";  // slot 3's erase waits 5 s: killed in it
    std::vector<std::string> argv = {kSim, "--dump", dir / (name + ".hex")};
    argv.insert(argv.end(), boards.begin(), boards.end());
    argv.insert(argv.end(), {"--", "/bin/sh", "-c", wrapper, "sh", kGang, "--out", dir / name,
                             "--log", dir / (name + ".log"), "p", kBlink});
    const ProcessResult r =
        ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_TOOL=" + tool}))
            .Finish(kLimitMs);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::vector<Result> results;
    std::string total;
    ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
    const std::string run = RunIdOf(total);
    EXPECT_EQ(run.size(), 21u) << total;  // 20261219T031923Z-a1b2

    const std::vector<Json> lines = LogLines(dir / (name + ".log"));
    ASSERT_EQ(lines.size(), 4u);
    for (int k = 1; k <= 4; ++k) {
      SCOPED_TRACE("slot " + std::to_string(k));
      const Json &line = lines[k - 1];
      EXPECT_EQ(line["slot"], k);
      EXPECT_EQ(line["gang_run"], run);
      EXPECT_EQ(line["gang_slots"], 4);
      EXPECT_TRUE(line["number"].is_null());
      EXPECT_EQ(line["port"], results[k - 1].port);
      // FILE as the gang was given it; what the slot read, beside.
      EXPECT_EQ(line["file"], kBlink) << line.dump();
      EXPECT_EQ(line["file_copy"], dir / (name + "/input.hex")) << line.dump();
      if (kill && k == 3) {
        // The gang's own record of it: what it saw, no exit status; its
        // record file holds it too.
        EXPECT_EQ(ReadFile(dir / (name + "/slot-3.json")),
                  SplitLines(ReadFile(dir / (name + ".log")))[2] + "\n");
        EXPECT_TRUE(line["status"].is_null()) << line.dump();
        EXPECT_EQ(line["error"], "ended by signal 9 in erase") << line.dump();
        EXPECT_EQ(line["failed_stage"], "erase") << line.dump();
        EXPECT_EQ(results[2].rest, "ended by signal 9 in erase") << r.out;
      } else {
        // hexflash's record, its own keys first, as it wrote them.
        EXPECT_EQ(line["status"], k == 2 ? 0 : 1) << line.dump();
        const Json own = Json::parse(ReadFile(dir / (name + "/slot-1.json")));
        EXPECT_EQ(line["file_sha256"], own["file_sha256"]);
        EXPECT_EQ(SplitLines(ReadFile(dir / (name + ".log")))[k - 1].rfind("{\"time\":", 0), 0u);
      }
    }
  }
}

// A slot stopped before its hexflash has a handler (the stretch of
// gang_late_hexflash before it becomes hexflash) still ends with a record,
// hexflash's own "interrupted": its gang stopped, or its gang killed
// outright (the slot then stops as the gang died).
TEST(GangRecords, ASlotStoppedBeforeHexflashCanRecordItStillLeavesItsRecord) {
  for (const int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig == SIGINT ? "gang stopped" : "gang killed");
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ChildProcess gang({kGang, "--out", dir / "out", "--port", "/dev/null", "p", kBlink},
                      CleanEnvironment({"HEXFLASH_TOOL=" HEXFLASH_BINARY_DIR "/gang_late_hexflash"}));
    for (int waited = 0; ReadFile(dir / "out/slot-1.out") != "waiting\n"; waited += 10) {
      ASSERT_LT(waited, kLimitMs);
      usleep(10 * 1000);
    }
    gang.Signal(sig);
    const ProcessResult r = gang.Finish(kLimitMs);
    if (sig == SIGINT) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      std::vector<Result> results;
      std::string total;
      ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
      EXPECT_EQ(results.at(0).verdict + " " + results.at(0).rest, "FAIL interrupted");
    }
    // The orphan's record comes when it gets to it, a second later.
    std::string record;
    for (int waited = 0; (record = ReadFile(dir / "out/slot-1.json")).empty(); waited += 10) {
      ASSERT_LT(waited, 10000) << "no record";
      usleep(10 * 1000);
    }
    ASSERT_EQ(SplitLines(record).size(), 1u) << record;
    const Json line = Json::parse(record);
    EXPECT_EQ(line["error"], "interrupted") << record;
    EXPECT_EQ(line["status"], 0) << record;
    EXPECT_EQ(line["failed_stage"], "command_line") << record;
  }
}

// Two gangs of eight on one numbers file at once: sixteen different
// numbers, each in its board at the address and in its record, and the file
// holds the next free one.
TEST(GangNumbers, TwoGangsOfEightOnOneFileGiveSixteenNumbers) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string numbers = dir / "serials";
  WriteFile(numbers, "70000\n");
  std::vector<std::unique_ptr<ChildProcess>> gangs;
  for (const std::string name : {"a", "b"}) {
    std::vector<std::string> argv = {kSim, "--dump", dir / (name + ".hex")};
    const std::vector<std::string> boards = Boards(8, 0, "");
    argv.insert(argv.end(), boards.begin(), boards.end());
    argv.insert(argv.end(), {"--", kGang, "--out", dir / name, "--log", dir / (name + ".log"),
                             "--numbers", "0x1000:" + numbers, "p", kBlink});
    gangs.emplace_back(new ChildProcess(argv, CleanEnvironment({"HEXFLASH_LINK=serial"})));
  }
  std::set<int> seen;
  for (size_t g = 0; g < 2; ++g) {
    const std::string name = g == 0 ? "a" : "b";
    const ProcessResult r = gangs[g]->Finish(kLimitMs);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<Json> lines = LogLines(dir / (name + ".log"));
    ASSERT_EQ(lines.size(), 8u);
    for (int k = 1; k <= 8; ++k) {
      SCOPED_TRACE(name + " slot " + std::to_string(k));
      const int number = lines[k - 1]["number"].get<int>();
      seen.insert(number);
      EXPECT_EQ(lines[k - 1]["number_address"], 0x1000);
      const std::vector<uint16_t> board =
          SlotsOf(ReadFile(dir / (name + "-" + std::to_string(k) + ".hex")));
      EXPECT_EQ(board[0x800], number & 0xFFFF);
      EXPECT_EQ(board[0x801], number >> 16);
      EXPECT_NE(r.out.find("slot " + std::to_string(k) + " " + lines[k - 1]["port"].get<std::string>() +
                           " PASS "),
                std::string::npos);
    }
  }
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(*seen.begin(), 70000);
  EXPECT_EQ(*seen.rbegin(), 70015);
  EXPECT_EQ(ReadFile(numbers), "70016\n");
}

// The last numbers a 24-bit word holds are handed out, up to 16777215.
TEST(GangNumbers, TheLastNumbersCanBeHad) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string numbers = dir / "serials";
  WriteFile(numbers, "16777214\n");
  const ProcessResult r =
      GangUnderSim(dir, "out", Boards(2, 0, ""), {"--numbers", "0x100:" + numbers, "p", kBlink});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(numbers), "16777216\n");
}

// A failed board keeps its number: the next run starts after it.
TEST(GangNumbers, AFailedBoardsNumberIsNotHandedOutAgain) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string numbers = dir / "serials";
  WriteFile(numbers, "5\n");
  const std::string numbers_setting = "0x100:" + numbers;
  ProcessResult r = GangUnderSim(dir, "one", Boards(2, 2, "id=3"), {"--numbers", numbers_setting, "p", kBlink});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("hexflash-gang: numbers 5 to 6 at 0x100\n"), std::string::npos) << r.out;
  std::vector<Result> results;
  std::string total;
  ASSERT_TRUE(ParseTable(r.out, &results, &total)) << r.out;
  EXPECT_EQ(results[1].verdict, "FAIL");
  EXPECT_EQ(results[1].rest.rfind("number 6 Error:Failed: There is no ID 255 device", 0), 0u)
      << results[1].rest;
  const std::vector<Json> first = LogLines(dir / "one.log");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1]["number"], 6);
  EXPECT_EQ(first[1]["status"], 0);
  EXPECT_EQ(ReadFile(numbers), "7\n");

  r = GangUnderSim(dir, "two", Boards(1, 0, ""), {"--numbers", numbers_setting, "p", kBlink});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(LogLines(dir / "two.log").at(0)["number"], 7);
  EXPECT_EQ(SlotsOf(ReadFile(dir / "two.hex"))[0x80], 7);
  EXPECT_EQ(ReadFile(numbers), "8\n");
}

// Numbers that cannot be handed out stop the gang before any slot starts:
// no board is touched and the file keeps its number.
TEST(GangNumbers, ANumberThatCannotBeHadIsRefusedBeforeAnySlot) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string numbers = dir / "serials";
  const struct {
    const char *held;
    std::string reason;
  } cases[] = {
      {"16777215\n", "hexflash-gang: --numbers: " + numbers +
                         ": 2 numbers from 16777215 would pass 16777215, the largest a 24-bit "
                         "word holds"},
      {"16777216\n", "hexflash-gang: --numbers: " + numbers +
                         ": holds \"16777216\", not one decimal number from 0 to 16777215; keep only "
                         "the next number to hand out in it"},
      {"0x10\n", "hexflash-gang: --numbers: " + numbers +
                     ": holds \"0x10\", not one decimal number from 0 to 16777215; keep only the "
                     "next number to hand out in it"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.held);
    WriteFile(numbers, c.held);
    std::filesystem::remove_all(dir / "out");
    const ProcessResult r =
        GangUnderSim(dir, "out", Boards(2, 0, ""), {"--numbers", "0x100:" + numbers, "p", kBlink});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(SplitLines(r.err).at(0), c.reason) << r.err;
    EXPECT_EQ(ReadFile(numbers), c.held);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(ReadFile(dir / ("out-" + std::to_string(k) + ".hex")), ":00000001FF\n");
    }
  }
}

}  // namespace
