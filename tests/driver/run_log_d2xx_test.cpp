// HEXFLASH_LOG on the d2xx backend: the adapter has no path, so the log
// names it by the library's index and its serial number.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kLimitMs = 20000;

struct D2xxRun {
  const char *name;
  std::string boards;  // HEXFLASH_STUB_BOARDS
  int status;
  nlohmann::json port;
  nlohmann::json serial;
  nlohmann::json failedStage;
};

std::ostream &operator<<(std::ostream &os, const D2xxRun &r) { return os << r.name; }

const D2xxRun kD2xxRuns[] = {
    // The second adapter answers: its index, not the first one's.
    {"SecondAdapterSelected", "id=3,serial=FTA1;id=255,serial=FTB2", 1, "d2xx:1 FTB2", "FTB2",
     nullptr},
    // Selection failed: no adapter was settled on.
    {"NoBoardWithTheId", "id=3,serial=FTA1", 0, nullptr, nullptr, "select"},
};

class D2xxLogLine : public testing::TestWithParam<D2xxRun> {};

TEST_P(D2xxLogLine, PortIsIndexAndSerial) {
  const D2xxRun &c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string log = dir / "runs.log";
  ProcessResult r =
      ChildProcess({HEXFLASH_BINARY_DIR "/hexflash", "p",
                    HEXFLASH_SOURCE_DIR "/examples/blink.hex"},
                   CleanEnvironment({"HEXFLASH_LINK=d2xx",
                                     std::string("HEXFLASH_D2XX_LIBRARY=") + HEXFLASH_STUB_LIBRARY,
                                     "HEXFLASH_STUB_BOARDS=" + c.boards, "HEXFLASH_LOG=" + log}))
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
}

INSTANTIATE_TEST_SUITE_P(StandIn, D2xxLogLine, testing::ValuesIn(kD2xxRuns),
                         [](const testing::TestParamInfo<D2xxRun> &i) { return i.param.name; });

}  // namespace
