#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "link/adapters/adapter_info.h"
#include "link/adapters/backend.h"
#include "link/link_settings.h"
#include "link/stop_request.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The backend loads its library once per process, so this process loads the
// call stub and nothing else; other libraries are tried in child processes.
class D2xxBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    log = dir / "calls.log";
    setenv("D2XX_CALL_STUB_LOG", log.c_str(), 1);
    unsetenv("D2XX_CALL_STUB_STATUS");
    UseLibrary("");
  }
  void TearDown() override {
    UseLinkSettings(LinkSettings());
    SetActiveBackend(nullptr);
  }
  // The d2xx backend on the call stub, with only adapters of serial number
  // SERIAL (empty: all).
  void UseLibrary(const std::string &serial) {
    LinkSettings link;
    link.backend = "d2xx";
    link.d2xxLibrary = D2XX_CALL_STUB;
    link.serial = serial;
    UseLinkSettings(link);
  }

  TempDir dir;
  std::string log;
};

TEST_F(D2xxBackendTest, RoutesEveryCallWithItsArgumentsAndResults) {
  DWORD n = 0;
  EXPECT_EQ(FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(n, 3u);

  FT_HANDLE h = nullptr;
  EXPECT_EQ(FT_Open(2, &h), FT_OK);
  EXPECT_EQ(h, reinterpret_cast<FT_HANDLE>(0x102));
  EXPECT_EQ(FT_SetTimeouts(h, 5000, 250), FT_OK);
  EXPECT_EQ(FT_ResetPort(h), FT_OK);

  uint8_t out[3] = {0x1E, 0xFF, 0x00};
  DWORD took = 99;
  EXPECT_EQ(FT_Write(h, out, 3, &took), FT_OK);
  EXPECT_EQ(took, 2u);

  uint8_t in[4] = {0, 0, 0, 0};
  DWORD got = 99;
  EXPECT_EQ(FT_Read(h, in, 4, &got), FT_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0x00}));

  // The library's status comes back unchanged.
  setenv("D2XX_CALL_STUB_STATUS", "4", 1);
  EXPECT_EQ(FT_Write(h, out, 1, &took), FT_IO_ERROR);
  setenv("D2XX_CALL_STUB_STATUS", "3", 1);
  EXPECT_EQ(FT_Close(h), FT_DEVICE_NOT_OPENED);

  EXPECT_EQ(Lines(log), (std::vector<std::string>{
                            "ListDevices arg2=null flags=0x80000000",
                            "Open 2",
                            "SetTimeouts 0x102 5000 250",
                            "ResetPort 0x102",
                            "Write 0x102 3 1e ff 00",
                            "Read 0x102 4",
                            "Write 0x102 1 1e",
                            "Close 0x102",
                        }));
}

// A serial number: only the matching adapters count, the tool's k-th being
// the library's k-th match; the texts come from FT_ListDevices by index.
TEST_F(D2xxBackendTest, SerialNumberPicksTheMatchingAdaptersInOrder) {
  UseLibrary("CSX");
  DWORD n = 0;
  EXPECT_EQ(FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(n, 2u);
  FT_HANDLE h = nullptr;
  EXPECT_EQ(FT_Open(1, &h), FT_OK);
  EXPECT_EQ(h, reinterpret_cast<FT_HANDLE>(0x102));
  AdapterInfo opened{"", "", "", -1};
  ASSERT_TRUE(LastOpenedAdapter(&opened));
  EXPECT_EQ(opened.port, "d2xx:2");
  EXPECT_EQ(opened.serial, "CSX");
  EXPECT_EQ(opened.description, "call stub 2");
  EXPECT_EQ(opened.index, 1);
  EXPECT_EQ(FT_Open(2, &h), FT_DEVICE_NOT_FOUND);
  std::vector<AdapterInfo> listed = ListAdapters();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].port, "d2xx:1");
  EXPECT_EQ(listed[1].port, "d2xx:2");

  UseLibrary("NOPE");
  EXPECT_EQ(FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(FT_Open(0, &h), FT_DEVICE_NOT_FOUND);

  // Every lookup by index asks for the serial number (1) or description (2).
  for (const std::string &line : Lines(log)) {
    if (line.compare(0, 18, "ListDevices index=") == 0) {
      EXPECT_TRUE(line.find("flags=0x40000001") != std::string::npos ||
                  line.find("flags=0x40000002") != std::string::npos)
          << line;
    }
  }
}

// The optional call goes through with its mask and status when the library
// has it (the stand-in library of the Windows cases lacks it and still runs).
TEST_F(D2xxBackendTest, PurgeReachesALibraryThatHasIt) {
  FT_HANDLE h = nullptr;
  ASSERT_EQ(FT_Open(1, &h), FT_OK);
  EXPECT_EQ(FT_Purge(h, FT_PURGE_RX), FT_OK);
  setenv("D2XX_CALL_STUB_STATUS", "4", 1);
  EXPECT_EQ(FT_Purge(h, FT_PURGE_RX), FT_IO_ERROR);
  unsetenv("D2XX_CALL_STUB_STATUS");
  EXPECT_EQ(FT_Close(h), FT_OK);
  EXPECT_EQ(Lines(log), (std::vector<std::string>{"Open 1", "Purge 0x101 1", "Purge 0x101 1",
                                                  "Close 0x101"}));
}

// The library's read waits out its whole time-out. Where a stop may end the
// wait, the backend asks for it in slices (the stub hands out one byte fewer
// than asked: a board that stays silent after three bytes), keeps what each
// slice brought, and gives the handle back its own time-outs; a stop asked
// for ends it before the next slice.
TEST_F(D2xxBackendTest, AWaitAStopMayEndIsReadInSlices) {
  FT_HANDLE h = nullptr;
  ASSERT_EQ(FT_Open(2, &h), FT_OK);
  ASSERT_EQ(FT_SetTimeouts(h, 2 * kStopSliceMs + 10, 250), FT_OK);
  SetStopEndsWait(true);
  uint8_t in[4] = {0, 0, 0, 0};
  DWORD got = 99;
  EXPECT_EQ(FT_Read(h, in, 4, &got), FT_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0x00}));
  RequestStop();
  got = 99;
  EXPECT_EQ(FT_Read(h, in, 1, &got), FT_OK);
  EXPECT_EQ(got, 0u);
  // Once the wait may not end early, the read is the library's one call again.
  SetStopEndsWait(false);
  EXPECT_EQ(FT_Read(h, in, 1, &got), FT_OK);
  ClearStopRequest();
  EXPECT_EQ(FT_Close(h), FT_OK);
  const std::string slice = std::to_string(kStopSliceMs);
  EXPECT_EQ(Lines(log), (std::vector<std::string>{
                            "Open 2",
                            "SetTimeouts 0x102 " + std::to_string(2 * kStopSliceMs + 10) + " 250",
                            "SetTimeouts 0x102 " + slice + " 250",
                            "Read 0x102 4",
                            "Read 0x102 1",
                            "SetTimeouts 0x102 10 250",
                            "Read 0x102 1",
                            "SetTimeouts 0x102 " + std::to_string(2 * kStopSliceMs + 10) + " 250",
                            "Read 0x102 1",
                            "Close 0x102",
                        }));
}

// Runs the probe with the given environment changes (a null value unsets);
// 20 s is far above its run, so a hang fails the test instead of stalling it.
ProcessResult RunProbe(const char *mode,
                       const std::vector<std::pair<const char *, const char *>> &env) {
  std::vector<std::string> changes;
  for (const auto &e : env) {
    changes.push_back(e.second == nullptr ? e.first : std::string(e.first) + "=" + e.second);
  }
  return ChildProcess({EXIT_CLOSE_PROBE, mode}, CleanEnvironment(changes)).Finish(20000);
}

struct SelectionCase {
  const char *link;     // HEXFLASH_LINK, null: unset
  const char *library;  // HEXFLASH_D2XX_LIBRARY, null: the call stub
  const char *listed;   // what the probe prints
};

void PrintTo(const SelectionCase &c, std::ostream *os) {
  *os << "HEXFLASH_LINK=" << (c.link == nullptr ? "(unset)" : c.link)
      << " library=" << (c.library == nullptr ? "call-stub" : c.library);
}

// "link_d2xx_library_missing", "link_unset_library_call_stub", ...
std::string SelectionName(const ::testing::TestParamInfo<SelectionCase> &info) {
  const SelectionCase &c = info.param;
  std::string name = std::string("link_") +
                     (c.link == nullptr ? "unset" : *c.link == '\0' ? "empty" : c.link) +
                     "_library_" + (c.library == nullptr ? "call_stub" : c.library);
  for (char &ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class BackendSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(BackendSelection, PicksTheBackendAndReportsAMissingLibrary) {
  const SelectionCase &c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string library = c.library == nullptr ? D2XX_CALL_STUB : c.library;
  if (library == "missing") library = dir / "no-such-libftd2xx.so";
  // "without FT_Read": the call stub built without that one call.
  const std::string without = "without ";
  if (library.rfind(without, 0) == 0) {
    library = std::string(D2XX_CALL_STUB_DIR) + "/libd2xx_call_stub_without_" +
              library.substr(without.size()) + ".so";
  }
  ProcessResult run = RunProbe("list", {{"HEXFLASH_LINK", c.link},
                              {"HEXFLASH_D2XX_LIBRARY", library.c_str()},
                              {"HEXFLASH_PORTS", ""},
                              {"D2XX_CALL_STUB_STATUS", nullptr}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(c.listed) + "\n");
}

// The stub lists 3 adapters, HEXFLASH_PORTS="" none; a library that cannot be
// loaded, or lacks the calls (libm) or any one of them, lists nothing with
// FT_DEVICE_NOT_FOUND. Only "d2xx" exactly picks the library.
INSTANTIATE_TEST_SUITE_P(
    Link, BackendSelection,
    ::testing::Values(SelectionCase{"d2xx", nullptr, "d2xx 0 3"},
                      SelectionCase{"d2xx", "missing", "d2xx 2 0"},
                      SelectionCase{"d2xx", "libm.so.6", "d2xx 2 0"},
                      SelectionCase{nullptr, nullptr, "serial 0 0"},
                      SelectionCase{"serial", nullptr, "serial 0 0"},
                      SelectionCase{"D2XX", nullptr, "serial 0 0"},
                      SelectionCase{"", nullptr, "serial 0 0"},
                      SelectionCase{"d2xxx", nullptr, "serial 0 0"},
                      SelectionCase{"d2x", nullptr, "serial 0 0"},
                      SelectionCase{"d2xx", "without FT_ListDevices", "d2xx 2 0"},
                      SelectionCase{"d2xx", "without FT_Open", "d2xx 2 0"},
                      SelectionCase{"d2xx", "without FT_Close", "d2xx 2 0"},
                      SelectionCase{"d2xx", "without FT_SetTimeouts", "d2xx 2 0"},
                      SelectionCase{"d2xx", "without FT_ResetPort", "d2xx 2 0"},
                      SelectionCase{"d2xx", "without FT_Read", "d2xx 2 0"},
                      SelectionCase{"d2xx", "without FT_Write", "d2xx 2 0"}),
    SelectionName);

// After the open and after every reset that succeeds, the optional calls set
// the line (rate, 8N1, no flow control), the 2 ms timer and the loader's ack
// as event character; the purge of stale input follows the reset pause. A
// reset the library does not support falls back to the device reset. No
// optional call's status, even a failure, reaches the link: it ends exactly
// as with a library that lacks them.
TEST(LineSetUp, AfterOpenAndEachResetWithStatusesIgnored) {
  struct Case {
    const char *name;
    const char *library;
    std::vector<std::pair<const char *, const char *>> env;
    const char *setup;  // what the probe prints for the set-up
    std::vector<std::string> calls;
  };
  auto line = [](const char *rate, bool lowLatency) {
    std::vector<std::string> calls = {std::string("SetBaudRate 0x100 ") + rate,
                                      "SetDataCharacteristics 0x100 8 0 0", "SetFlowControl 0x100 0 0 0"};
    if (lowLatency) {
      calls.push_back("SetLatencyTimer 0x100 2");
      calls.push_back("SetChars 0x100 0x61 1 0x00 0");
    }
    return calls;
  };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<std::string> open = {"Open 0"};
  const std::vector<std::string> timeouts = {"SetTimeouts 0x100 5000 5000", "ResetPort 0x100"};
  const std::vector<std::string> purgeClose = {"Purge 0x100 1", "Close 0x100"};
  const std::vector<std::string> asked =
      join({open, line("9600", true), timeouts, line("9600", true), purgeClose});
  const Case cases[] = {
      {"without the optional calls", D2XX_CALL_STUB, {}, "setup 1 0 []",
       join({open, timeouts, purgeClose})},
      {"calls succeed", D2XX_CALL_STUB_OPTIONAL, {}, "setup 1 0 []", asked},
      {"calls fail", D2XX_CALL_STUB_OPTIONAL, {{"D2XX_CALL_STUB_OPTIONAL_STATUS", "4"}}, "setup 1 0 []",
       asked},
      {"low latency turned off", D2XX_CALL_STUB_OPTIONAL, {{"HEXFLASH_LOW_LATENCY", "0"}},
       "setup 1 0 []", join({open, line("9600", false), timeouts, line("9600", false), purgeClose})},
      {"rate from HEXFLASH_BAUD", D2XX_CALL_STUB_OPTIONAL, {{"HEXFLASH_BAUD", "115200"}},
       "setup 1 0 []", join({open, line("115200", true), timeouts, line("115200", true), purgeClose})},
      {"port reset not supported: device reset", D2XX_CALL_STUB_OPTIONAL,
       {{"D2XX_CALL_STUB_RESET_STATUS", "17"}}, "setup 1 0 []",
       join({open, line("9600", true), timeouts, {"ResetDevice 0x100"}, line("9600", true),
             purgeClose})},
      {"device reset fails: its status", D2XX_CALL_STUB_OPTIONAL,
       {{"D2XX_CALL_STUB_RESET_STATUS", "17"}, {"D2XX_CALL_STUB_OPTIONAL_STATUS", "4"}},
       "setup 0 4 [FT_ResetPort failed\n]",
       join({open, line("9600", true), timeouts, {"ResetDevice 0x100", "Close 0x100"}})},
      {"port reset fails otherwise: its status, no device reset", D2XX_CALL_STUB_OPTIONAL,
       {{"D2XX_CALL_STUB_RESET_STATUS", "4"}}, "setup 0 4 [FT_ResetPort failed\n]",
       join({open, line("9600", true), timeouts, {"Close 0x100"}})},
      {"no device reset either: the library's status", D2XX_CALL_STUB,
       {{"D2XX_CALL_STUB_RESET_STATUS", "17"}}, "setup 0 17 [FT_ResetPort failed\n]",
       join({open, timeouts, {"Close 0x100"}})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string log = dir / "calls.log";
    std::vector<std::pair<const char *, const char *>> env = {
        {"HEXFLASH_LINK", "d2xx"},
        {"HEXFLASH_D2XX_LIBRARY", c.library},
        {"D2XX_CALL_STUB_LOG", log.c_str()},
        {"D2XX_CALL_STUB_STATUS", nullptr},
        {"D2XX_CALL_STUB_RESET_STATUS", nullptr},
        {"D2XX_CALL_STUB_OPTIONAL_STATUS", nullptr},
        {"HEXFLASH_LOW_LATENCY", nullptr},
        {"HEXFLASH_BAUD", nullptr}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    ProcessResult run = RunProbe("setup", env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("open 0\n") + c.setup + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(log), c.calls);
  }
}

TEST(ExitTimeClose, ClosesAStillOpenHandleOnceAndNothingAfterClose) {
  struct Case {
    const char *mode;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"leave", {"Open 0", "main returns", "Close 0x100"}},
      {"close", {"Open 0", "Close 0x100", "main returns"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string log = dir / "calls.log";
    ProcessResult run = RunProbe(c.mode, {{"HEXFLASH_LINK", "d2xx"},
                                {"HEXFLASH_D2XX_LIBRARY", D2XX_CALL_STUB},
                                {"D2XX_CALL_STUB_LOG", log.c_str()},
                                {"D2XX_CALL_STUB_STATUS", nullptr}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(log), c.calls);
  }
}

}  // namespace

namespace {

// HEXFLASH_RESET through the library's line calls, after the open's set-up
// and its purge; HEXFLASH_RESET_AFTER at the close. A pair is two calls
// back to back; a failed or missing call ends the sequence with a line that
// names the step, and leaves the link's status and error text alone.
TEST(ControlLines, SequencesReachTheLibraryInOrder) {
  struct Case {
    const char *name;
    const char *library;
    std::vector<std::pair<const char *, const char *>> env;
    const char *result;              // what the probe prints
    std::vector<std::string> calls;  // after the set-up's purge
    std::string err;
  };
  // The failure line names the adapter: its texts are asked for then.
  const char *const kNaming[] = {"ListDevices index=0 flags=0x40000001",
                                 "ListDevices index=0 flags=0x40000002"};
  const std::string missing = std::string("hexflash: d2xx:0: HEXFLASH_RESET step 2 of 2 '-rts' failed: ") +
                              "FT_ClrRts is not in " + D2XX_CALL_STUB +
                              " (a D2XX library without control-line calls cannot run the sequence)\n";
  const Case cases[] = {
      {"every step", D2XX_CALL_STUB_OPTIONAL,
       {{"HEXFLASH_RESET", "dtr+rts,5,-dtr,brk,-brk,-rts"}, {"HEXFLASH_RESET_AFTER", "dtr+-rts,-dtr"}},
       "lines 1 0 []",
       {"SetDtr 0x100", "SetRts 0x100", "ClrDtr 0x100", "SetBreakOn 0x100", "SetBreakOff 0x100",
        "ClrRts 0x100", "SetDtr 0x100", "ClrRts 0x100", "ClrDtr 0x100", "Close 0x100"},
       ""},
      {"a call fails", D2XX_CALL_STUB_OPTIONAL,
       {{"HEXFLASH_RESET", "dtr,-dtr"}, {"D2XX_CALL_STUB_LINE_STATUS", "4"}}, "lines 0 0 []",
       {"SetDtr 0x100", kNaming[0], kNaming[1], "Close 0x100"},
       "hexflash: d2xx:0: HEXFLASH_RESET step 1 of 2 'dtr' failed: FT_SetDtr: FT_IO_ERROR\n"},
      // The base stub has no line calls: a sequence that needs none of them
      // before the missing one still makes none.
      {"the library lacks the calls", D2XX_CALL_STUB, {{"HEXFLASH_RESET", "10,-rts"}},
       "lines 0 0 []", {kNaming[0], kNaming[1], "Close 0x100"}, missing},
      {"unset: nothing", D2XX_CALL_STUB_OPTIONAL, {}, "lines 1 0 []", {"Close 0x100"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string log = dir / "calls.log";
    std::vector<std::pair<const char *, const char *>> env = {
        {"HEXFLASH_LINK", "d2xx"},           {"HEXFLASH_D2XX_LIBRARY", c.library},
        {"D2XX_CALL_STUB_LOG", log.c_str()}, {"D2XX_CALL_STUB_STATUS", nullptr},
        {"HEXFLASH_RESET", nullptr},         {"HEXFLASH_RESET_AFTER", nullptr}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    ProcessResult run = RunProbe("lines", env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(c.result) + "\n");
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> calls = Lines(log);
    const auto purge = std::find(calls.begin(), calls.end(), "Purge 0x100 1");
    ASSERT_NE(purge, calls.end());
    EXPECT_EQ(std::vector<std::string>(purge + 1, calls.end()), c.calls);
  }
}

}  // namespace
