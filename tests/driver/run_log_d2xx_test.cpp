// HEXFLASH_LOG on the d2xx backend: the adapter has no path, so the log
// names it by the library's index and its serial number.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

constexpr int kLimitMs = 20000;

struct D2xxRun {
  const char *name;
  std::string boards;  // HEXFLASH_STUB_BOARDS
  int status;
  nlohmann::json port;
  nlohmann::json serial;
  nlohmann::json failedStage;
  std::vector<std::string> detail;    // also standard error, each line after "hexflash: "
  std::vector<std::string> env = {};  // more settings for the run
};

std::ostream &operator<<(std::ostream &os, const D2xxRun &r) { return os << r.name; }

// blink.hex: commands 1-18 erase, 19-27 write.
const D2xxRun kD2xxRuns[] = {
    // The second adapter answers: its index, not the first one's.
    {"SecondAdapterSelected", "id=3,serial=FTA1;id=255,serial=FTB2", 1, "d2xx:1 FTB2", "FTB2",
     nullptr, {}},
    // Selection failed: the adapter tried last is still named.
    {"NoBoardWithTheId", "id=3,serial=FTA1", 0, "d2xx:0 FTA1", "FTA1", "select",
     {"d2xx:0: answered 0x00 to ID 255 (another board, or not a loader)"}},
    {"SilentFirstOfTwo", "silent,serial=FTA1;id=255,serial=FTB2", 0, "d2xx:0 FTA1", "FTA1",
     "select",
     {"d2xx:0: no answer to the greeting for ID 255 within 5 s (is the board powered and in its "
      "loader? is the baud rate right: --baud/HEXFLASH_BAUD?); 1 adapter after it was not tried (a "
      "silent adapter ends the search; name one with --serial/HEXFLASH_SERIAL)",
      kSilentBoardHint}},
    // The stand-in answers FT_IO_ERROR once its board has dropped the line.
    {"UnpluggedInWrite", "hangup=20,serial=FTA1", 0, "d2xx:0 FTA1", "FTA1", "write",
     {"d2xx:0: the adapter was disconnected during the write of row 0x0080"}},
    {"NoAdapterWithTheSerial", "id=255,serial=FTA1", 0, nullptr, nullptr, "select",
     {"no adapter has serial number NOPE (hexflash --list shows the serial numbers)"},
     {"HEXFLASH_SERIAL=NOPE"}},
    // The sequences used are recorded, and the hint of a silent board says
    // which one ran.
    {"ResetIntoTheLoader", "app,reset=dtr,window=200,serial=FTA1", 1, "d2xx:0 FTA1", "FTA1",
     nullptr, {}, {"HEXFLASH_RESET=dtr,10,-dtr", "HEXFLASH_RESET_AFTER=dtr,-dtr"}},
    {"ResetOnTheWrongLine", "app,reset=dtr,serial=FTA1", 0, "d2xx:0 FTA1", "FTA1", "select",
     {"d2xx:0: no answer to the greeting for ID 255 within 5 s (is the board powered and in its "
      "loader? is the baud rate right: --baud/HEXFLASH_BAUD?)",
      "HEXFLASH_RESET=rts,10,-rts ran before the greeting: is the board's reset wired to the line "
      "it releases, its boot pin (if any) held through the release, and its loader still "
      "listening after the last wait?"},
     {"HEXFLASH_RESET=rts,10,-rts"}},
};

// The value a setting of the run gives NAME, or null.
nlohmann::json SettingOf(const std::vector<std::string> &env, const std::string &name) {
  for (const std::string &e : env) {
    if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
  }
  return nullptr;
}

class D2xxLogLine : public testing::TestWithParam<D2xxRun> {};

TEST_P(D2xxLogLine, PortIsIndexAndSerial) {
  const D2xxRun &c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string log = dir / "runs.log";
  std::vector<std::string> env = {"HEXFLASH_LINK=d2xx",
                                  std::string("HEXFLASH_D2XX_LIBRARY=") + HEXFLASH_STUB_LIBRARY,
                                  "HEXFLASH_STUB_BOARDS=" + c.boards, "HEXFLASH_LOG=" + log};
  env.insert(env.end(), c.env.begin(), c.env.end());
  ProcessResult r =
      ChildProcess({HEXFLASH_BINARY_DIR "/hexflash", "p",
                    HEXFLASH_SOURCE_DIR "/examples/blink.hex"},
                   CleanEnvironment(env))
          .Finish(kLimitMs);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.status, c.status) << r.out;
  const nlohmann::json line = nlohmann::json::parse(ReadFile(log), nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << ReadFile(log);
  EXPECT_EQ(line["backend"], "d2xx");
  EXPECT_EQ(line["port"], c.port);
  EXPECT_EQ(line["serial"], c.serial);
  EXPECT_EQ(line["failed_stage"], c.failedStage);
  EXPECT_EQ(line["status"], c.status);
  EXPECT_EQ(line["detail"], nlohmann::json(c.detail));
  EXPECT_EQ(line["reset"], SettingOf(c.env, "HEXFLASH_RESET"));
  EXPECT_EQ(line["reset_after"], SettingOf(c.env, "HEXFLASH_RESET_AFTER"));
  // The same lines on standard error, before the stand-in's own timing lines.
  std::string tool;
  for (const std::string &l : SplitLines(r.err)) {
    if (l.rfind("hexflash: ", 0) == 0) tool += l.substr(10) + "\n";
  }
  std::string want;
  for (const std::string &l : c.detail) want += l + "\n";
  EXPECT_EQ(tool, want);
}

INSTANTIATE_TEST_SUITE_P(StandIn, D2xxLogLine, testing::ValuesIn(kD2xxRuns),
                         [](const testing::TestParamInfo<D2xxRun> &i) { return i.param.name; });

}  // namespace
