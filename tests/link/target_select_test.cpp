/*
 * Drives ftDevice.Open against a scripted adapter bus and checks what a caller could observe: the
 * return value, ErrorText, standard output and error, the order of adapter calls, the bytes sent
 * and whether a handle stays open. Most behaviour sits in a table whose rows each script the bus
 * and state the full outcome, and one parameterised test runs them all; two more tests cover the
 * input purge and the pause after a reset. ftDevice is shared by all the tests, so each one first
 * builds its own scoped bus, then scripts it, and only then opens.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "link/ft_device.h"
#include "link/target_select.h"
#include "tests/support/scripted_adapter.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/tool_text.h"

namespace {

// An empty list gives an empty string, which is what a row expects when the search stops before
// any adapter is opened.
std::string Joined(const std::vector<std::string> &events) {
  std::string out;
  for (const std::string &e : events) out += (out.empty() ? "" : ", ") + e;
  return out;
}

// Rows fill this by position, so a new field in the middle would shift the values of every row.
// Those that leave out err expect standard error to stay empty.
struct SelectCase {
  const char *name;
  int adapters;
  std::function<void(ScriptedBus &)> setup;
  // childID reaches the wire in child mode only: ChildReady sends 255, 0x1F, 9, while a
  // program-mode row sends just the device ID and the mode byte.
  uint8_t deviceID, modeByte, childID;
  bool found;
  const char *error;
  const char *out;
  // Opens, timeouts, resets and closes, each with its adapter index. Purges and writes don't
  // appear here; written covers the bytes. The second "timeouts" entry shows up only once the mode
  // byte has been echoed.
  const char *events;
  bool openAfter;
  // Needs one entry per adapter, even an empty one for an adapter that is never tried, because the
  // test asserts that the sizes match.
  std::vector<std::vector<uint8_t>> written;  // per adapter
  std::string err = "";                       // standard error; ports are "scripted:K"
};

void PrintTo(const SelectCase &c, std::ostream *os) { *os << c.name; }

// Replies queued per adapter before the run.
std::function<void(ScriptedBus &)> Replies(std::vector<std::vector<uint8_t>> perPort) {
  // The replies are captured by value because the returned function runs long after the argument
  // is gone. perPort may be shorter than the bus, but not longer, as the index into ports is not
  // checked.
  return [perPort](ScriptedBus &bus) {
    for (size_t k = 0; k < perPort.size(); ++k) {
      bus.ports[k].replies.assign(perPort[k].begin(), perPort[k].end());
    }
  };
}


// The rows tell two kinds of failure apart. A wrong answer closes the adapter and moves on: with
// replies 0x00 and 0x1E, adapter 0 is closed and adapter 1 is selected. Silence or a failed
// transfer ends the search with the handle still open, which is why those rows have openAfter
// true.
const SelectCase kCases[] = {
    {"OneAdapterEchoes", 1, Replies({{0x1E}}), 255, MODE_PROGRAM, 255, true, "", "OK\n",
     "open 0, timeouts 0, reset 0, timeouts 0", true, {{255, 0x1E}}},
    {"FirstAnswersOtherSecondEchoes", 2, Replies({{0x00}, {0x1E}}), 255, MODE_PROGRAM, 255, true,
     "", "OK\n",
     "open 0, timeouts 0, reset 0, close 0, open 1, timeouts 1, reset 1, timeouts 1", true,
     {{255, 0x1E}, {255, 0x1E}}},
    {"FirstSilentEndsTheSearch", 2, Replies({{}, {0x1E}}), 255, MODE_PROGRAM, 255, false,
     "Time-out in getb\n", "", "open 0, timeouts 0, reset 0", true, {{255, 0x1E}, {}},
     "hexflash: scripted:0: no answer to the greeting for ID 255 within 5 s (is the board powered "
     "and in its loader? is the baud rate right: --baud/HEXFLASH_BAUD?); 1 adapter after it was not "
     "tried (a silent adapter ends the search; name one with --port/HEXFLASH_PORT)\n"
     "hexflash: " + kSilentBoardHint + "\n"},
    {"NoAdapterEchoesId7", 2, Replies({{0x00}, {0x1F}}), 7, MODE_PROGRAM, 255, false,
     "Failed: There is no ID 7 device\n", "",
     "open 0, timeouts 0, reset 0, close 0, open 1, timeouts 1, reset 1, close 1", false,
     {{7, 0x1E}, {7, 0x1E}},
     "hexflash: scripted:0: answered 0x00 to ID 7 (another board, or not a loader)\n"
     "hexflash: scripted:1: answered 0x1F to ID 7 (another board, or not a loader)\n"},
    {"ChildReady", 1, Replies({{0x1F, 0x1E}}), 255, MODE_CHILD, 9, true, "",
     "OK\nOpen child device:ID 9 ", "open 0, timeouts 0, reset 0, timeouts 0", true,
     {{255, 0x1F, 9}}},
    {"ChildAbsent", 1, Replies({{0x1F, 0x00}}), 255, MODE_CHILD, 9, false, "not existing.",
     "OK\nOpen child device:ID 9 ", "open 0, timeouts 0, reset 0, timeouts 0, close 0", false,
     {{255, 0x1F, 9}},
     "hexflash: scripted:0: board ID 255 answered 0x00 to child ID 9: it has no such child (is "
     "the child ID right?)\n"},
    {"ChildRefuses", 1, Replies({{0x1F, 0x05}}), 255, MODE_CHILD, 9, false, "return value 5",
     "OK\nOpen child device:ID 9 ", "open 0, timeouts 0, reset 0, timeouts 0, close 0", false,
     {{255, 0x1F, 9}},
     "hexflash: scripted:0: board ID 255 answered 0x05 to child ID 9 (a child that answers sends "
     "0x1E)\n"},
    {"ChildRefusalIsUnsigned", 1, Replies({{0x1F, 0xF5}}), 255, MODE_CHILD, 200, false,
     "return value 245", "OK\nOpen child device:ID 200 ",
     "open 0, timeouts 0, reset 0, timeouts 0, close 0", false, {{255, 0x1F, 200}},
     "hexflash: scripted:0: board ID 255 answered 0xF5 to child ID 200 (a child that answers "
     "sends 0x1E)\n"},
    {"ChildSilent", 1, Replies({{0x1F}}), 255, MODE_CHILD, 9, false, "Time-out in getb\n",
     "OK\nOpen child device:ID 9 ", "open 0, timeouts 0, reset 0, timeouts 0", true,
     {{255, 0x1F, 9}},
     "hexflash: scripted:0: no answer from child ID 9 behind board ID 255 within 5 s (is the "
     "child powered, connected to its parent and in its loader?)\n"},
    // The vendor's status for an adapter no longer there, while the child answers.
    {"ChildGone", 1,
     [](ScriptedBus &bus) {
       bus.ports[0].replies = {0x1F};
       // Faults are keyed by read call, counting from 0. Read 0 takes the mode echo 0x1F, so the
       // fault at 1 hits the child's reply.
       bus.ports[0].readFaults[1] = FT_DEVICE_NOT_FOUND;
     },
     255, MODE_CHILD, 9, false, "getb ftStatus 2", "OK\nOpen child device:ID 9 ",
     "open 0, timeouts 0, reset 0, timeouts 0", true, {{255, 0x1F, 9}},
     "hexflash: scripted:0: the adapter was disconnected during the greeting of child ID 9\n"},
    // The reopen's message stays after a selection that then succeeds.
    {"FirstIdByteFailsOneReopen", 1,
     [](ScriptedBus &bus) {
       bus.ports[0].replies = {0x1E};
       // Write 0 is the ID byte of the first attempt. The count carries on over the reopen, so the
       // retry uses writes 1 and 2, and the failed byte is not recorded in written.
       bus.ports[0].writeFaults[0] = {FT_IO_ERROR, 0};
     },
     255, MODE_PROGRAM, 255, true, "putb ftStatus 4", "OK\n",
     "open 0, timeouts 0, reset 0, close 0, open 0, timeouts 0, reset 0, timeouts 0", true,
     {{255, 0x1E}}},
    {"IdByteFailsAfterTheReopen", 2,
     [](ScriptedBus &bus) {
       bus.ports[0].writeFaults[0] = {FT_IO_ERROR, 0};
       // The retry reports success but takes 0 bytes, which counts as a failure too. There is no
       // second reopen, and adapter 1 stays untried although its 0x1E would have matched.
       bus.ports[0].writeFaults[1] = {FT_OK, 0};
       bus.ports[1].replies = {0x1E};
     },
     255, MODE_PROGRAM, 255, false, "putb BytesWritten miss match.", "",
     "open 0, timeouts 0, reset 0, close 0, open 0, timeouts 0, reset 0", true, {{}, {}},
     "hexflash: scripted:0: the adapter took only 0 bytes of the greeting within 5 s (it stopped "
     "sending to the board)\n"},
    {"ReopenCannotOpen", 1,
     [](ScriptedBus &bus) {
       bus.ports[0].writeFaults[0] = {FT_IO_ERROR, 0};
       // Set from the close hook so that the first open works and only the reopen fails; setting
       // it up front would stop the run before any ID byte was sent.
       bus.onClose = [&bus] { bus.ports[0].openStatus = FT_DEVICE_NOT_OPENED; };
     },
     255, MODE_PROGRAM, 255, false, "FT_Open failed\n", "",
     "open 0, timeouts 0, reset 0, close 0, open 0", false, {{}}},
    {"ModeByteCannotBeSent", 1,
     [](ScriptedBus &bus) { bus.ports[0].writeFaults[1] = {FT_IO_ERROR, 0}; }, 255,
     MODE_PROGRAM, 255, false, "putb ftStatus 4", "", "open 0, timeouts 0, reset 0", true,
     {{255}},
     "hexflash: scripted:0: the adapter was disconnected during the greeting\n"},
    {"ReplyStatus", 1, [](ScriptedBus &bus) { bus.ports[0].readFaults[0] = FT_IO_ERROR; }, 255,
     MODE_PROGRAM, 255, false, "getb ftStatus 4", "", "open 0, timeouts 0, reset 0", true,
     {{255, 0x1E}},
     "hexflash: scripted:0: the adapter was disconnected during the greeting\n"},
    {"ListDevicesFails", 1, [](ScriptedBus &bus) { bus.listStatus = FT_IO_ERROR; }, 255,
     MODE_PROGRAM, 255, false, "FT_ListDevices failed\n", "", "", false, {{}}},
    {"NoAdapter", 0, Replies({}), 255, MODE_PROGRAM, 255, false, "Found no FT device\n", "", "",
     false, {},
     "hexflash: no FTDI adapter found (--port PATH or HEXFLASH_PORT=PATH uses any serial port; hexflash --list "
     "shows what is seen)\n"},
    // An adapter that cannot be opened ends the search; the third is never tried.
    {"SecondCannotBeOpened", 3,
     [](ScriptedBus &bus) {
       bus.ports[0].replies = {0x00};
       bus.ports[1].openStatus = FT_DEVICE_NOT_OPENED;
       bus.ports[2].replies = {0x1E};
     },
     255, MODE_PROGRAM, 255, false, "FT_Open failed\n", "",
     "open 0, timeouts 0, reset 0, close 0, open 1", false, {{255, 0x1E}, {}, {}},
     "hexflash: scripted:0: answered 0x00 to ID 255 (another board, or not a loader)\n"},
    // Whatever the library wrote into the handle of a failed open, the link stays closed.
    {"FailedOpenLeavesNoJunkHandle", 1,
     [](ScriptedBus &bus) {
       bus.ports[0].openStatus = FT_DEVICE_NOT_OPENED;
       // A non-null value makes the check meaningful: ftHandle must still be null after the failed
       // open.
       bus.ports[0].failedOpenHandle = reinterpret_cast<FT_HANDLE>(0x5a5a);
     },
     255, MODE_PROGRAM, 255, false, "FT_Open failed\n", "", "open 0", false, {{}}},
    // Port set-up failures are recorded but do not stop the greeting.
    {"SetTimeoutsFailsButGreetingGoesOn", 1,
     [](ScriptedBus &bus) {
       bus.ports[0].replies = {0x1E};
       bus.ports[0].setTimeoutsStatus = FT_IO_ERROR;
     },
     255, MODE_PROGRAM, 255, true, "FT_SetTimeouts failed\n", "OK\n",
     "open 0, timeouts 0, reset 0, timeouts 0", true, {{255, 0x1E}}},
    {"ResetFailsButGreetingGoesOn", 1,
     [](ScriptedBus &bus) {
       bus.ports[0].replies = {0x1E};
       bus.ports[0].resetStatus = FT_IO_ERROR;
     },
     255, MODE_PROGRAM, 255, true, "FT_ResetPort failed\n", "OK\n",
     "open 0, timeouts 0, reset 0, timeouts 0", true, {{255, 0x1E}}},
};

// After every reset's pause and before the device ID: a failing purge
// changes neither the outcome, ftStatus nor ErrorText.
TEST(SelectionPurge, InputIsPurgedAfterEachResetBeforeTheGreeting) {
  ScopedScriptedBus scope(1);
  ScriptedBus &bus = scope.bus();
  bus.ports[0].replies = {0x1E};
  bus.ports[0].writeFaults[0] = {FT_IO_ERROR, 0};  // one reopen: two resets
  // The purge fails both times, yet the selection must succeed.
  bus.ports[0].purgeStatus = FT_IO_ERROR;
  bool found = false;
  PrintedBy([&] { found = ftDevice.Open(255, MODE_PROGRAM, 255); });
  EXPECT_TRUE(found);
  EXPECT_EQ(ftDevice.ftStatus, FT_OK);
  // This message comes from the failed first ID byte, not from the purge.
  EXPECT_STREQ(ftDevice.ErrorText, "putb ftStatus 4");
  ASSERT_EQ(bus.ports[0].purges.size(), 2u);
  EXPECT_EQ(bus.ports[0].purges[0].mask, FT_PURGE_RX);
  EXPECT_EQ(bus.ports[0].purges[0].writesBefore, 0);
  // The failed ID write counts, so a value of 1 places the second purge after it and before the
  // retry's ID byte.
  EXPECT_EQ(bus.ports[0].purges[1].writesBefore, 1);
}

class Selection : public testing::TestWithParam<SelectCase> {};

TEST_P(Selection, Outcome) {
  const SelectCase &c = GetParam();
  ScopedScriptedBus scope(c.adapters);
  ScriptedBus &bus = scope.bus();
  c.setup(bus);
  // Rows that expect an empty ErrorText thereby prove that Open clears an old message.
  ftDevice.SetError("left from an earlier run");

  bool found = false;
  testing::internal::CaptureStderr();
  std::string out = PrintedBy([&] { found = ftDevice.Open(c.deviceID, c.modeByte, c.childID); });
  // A search that finds its board says nothing of the adapters it passed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);

  EXPECT_EQ(found, c.found);
  EXPECT_STREQ(ftDevice.ErrorText, c.error);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(Joined(bus.events), c.events);
  EXPECT_EQ(ftDevice.ftHandle != nullptr, c.openAfter);
  // Checked beside ftHandle so that a handle dropped without being closed also fails the row.
  EXPECT_EQ(bus.openHandles, c.openAfter ? 1 : 0);
  ASSERT_EQ(bus.ports.size(), c.written.size());
  for (size_t k = 0; k < bus.ports.size(); ++k) {
    EXPECT_EQ(bus.ports[k].written, c.written[k]) << "adapter " << k;
    // Skips ports whose timeout call was scripted to fail and those whose read timeout is 0. The
    // others must have 5000 ms, the "5 s" quoted in the messages.
    if (bus.ports[k].setTimeoutsStatus == FT_OK && bus.ports[k].readTimeout != 0) {
      EXPECT_EQ(bus.ports[k].readTimeout, 5000u);
      EXPECT_EQ(bus.ports[k].writeTimeout, 5000u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Selection, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SelectCase> &info) {
                           // GoogleTest needs these names to be unique and free of spaces and
                           // punctuation, so that limits what a row may be called.
                           return std::string(info.param.name);
                         });

// The pause follows a good reset only. Loose bounds: they tell a 300 ms
// pause from none, nothing finer.
TEST(SelectionTiming, PauseOnlyAfterASuccessfulReset) {
  for (FT_STATUS reset : {FT_OK, FT_IO_ERROR}) {
    ScopedScriptedBus scope(1);
    ScriptedBus &bus = scope.bus();
    bus.ports[0].replies = {0x1E};
    bus.ports[0].resetStatus = reset;
    auto start = std::chrono::steady_clock::now();
    std::string out = PrintedBy([] { EXPECT_TRUE(ftDevice.Open(255, MODE_PROGRAM, 255)); });
    // The cast drops fractions of a millisecond, so 299.9 ms counts as 299 and fails the lower
    // bound.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    if (reset == FT_OK) {
      EXPECT_GE(ms, 300);
    } else {
      EXPECT_LT(ms, 300);
    }
  }
}

}  // namespace
