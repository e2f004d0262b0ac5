// HEXFLASH_RESET and HEXFLASH_RESET_AFTER: what the parser takes and refuses
// (naming the step), and where the link runs them, seen on the scripted bus:
// after each open's reset, pause and purge, before the greeting, with a purge
// of its own; at the end of the operation, before the close, once.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "link/adapters/call_trace.h"
#include "link/adapters/control_lines.h"
#include "link/ft_device.h"
#include "link/line_sequence.h"
#include "link/target_select.h"
#include "tests/support/scripted_adapter.h"
#include "tests/support/stdout_capture.h"

namespace {

// Steps in a short form: "+dtr+rts", "-dtr", "brk", "-brk", "10".
std::string Shown(const std::vector<SequenceStep> &steps) {
  std::string out;
  for (const SequenceStep &s : steps) {
    if (!out.empty()) out += " ";
    switch (s.kind) {
      case SequenceStep::Kind::kWait:
        out += std::to_string(s.waitMs);
        break;
      case SequenceStep::Kind::kBreak:
        out += s.breakOn ? "brk" : "-brk";
        break;
      case SequenceStep::Kind::kLines:
        if (s.assertLines & kLineDtr) out += "+dtr";
        if (s.assertLines & kLineRts) out += "+rts";
        if (s.releaseLines & kLineDtr) out += "-dtr";
        if (s.releaseLines & kLineRts) out += "-rts";
        break;
    }
  }
  return out;
}

TEST(ParseSequence, TakesEveryStepKind) {
  const std::pair<const char *, const char *> cases[] = {
      {"dtr,10,-dtr", "+dtr 10 -dtr"},
      {"rts,dtr,50,-dtr,100,-rts", "+rts +dtr 50 -dtr 100 -rts"},
      {"dtr+rts,-dtr+-rts", "+dtr+rts -dtr-rts"},
      {"rts+-dtr", "+rts-dtr"},
      {"brk,250,-brk", "brk 250 -brk"},
      {"0,10000", "0 10000"},
      {" DTR , 10 , -Dtr ", "+dtr 10 -dtr"},
  };
  for (const auto &c : cases) {
    std::vector<SequenceStep> steps;
    std::string why;
    EXPECT_TRUE(ParseSequence(c.first, &steps, &why)) << c.first << ": " << why;
    EXPECT_EQ(Shown(steps), c.second) << c.first;
  }
}

TEST(ParseSequence, RefusesNamingTheWrongStep) {
  const std::pair<const char *, const char *> cases[] = {
      {"dtr,10,dtx",
       "step 3 'dtx' is not a step (steps: dtr, -dtr, rts, -rts, brk, -brk, a pair such as dtr+rts "
       "or dtr+-rts, or a wait in milliseconds from 0 to 10000)"},
      {"dtr,-5,-dtr", "step 2 '-5' is a negative wait (a wait is 0 to 10000 milliseconds)"},
      {"dtr,10001", "step 2 '10001' is too long a wait (at most 10000 milliseconds)"},
      {"99999999999999999999", "step 1 '99999999999999999999' is too long a wait (at most 10000 milliseconds)"},
      {"dtr,,-dtr", "step 2 is empty (two commas in a row, or a comma first)"},
      {",dtr", "step 1 is empty (two commas in a row, or a comma first)"},
      {"dtr,10,", "ends in a comma (take the last comma away)"},
      {" ", "step 1 is empty (two commas in a row, or a comma first)"},
      {"10ms", "step 1 '10ms' is not a step (steps: dtr, -dtr, rts, -rts, brk, -brk, a pair such "
               "as dtr+rts or dtr+-rts, or a wait in milliseconds from 0 to 10000)"},
  };
  const char *const pairs[] = {"dtr+brk", "dtr+-dtr", "dtr+", "dtr+rts+dtr", "+rts"};
  for (const auto &c : cases) {
    std::vector<SequenceStep> steps;
    std::string why;
    EXPECT_FALSE(ParseSequence(c.first, &steps, &why)) << c.first;
    EXPECT_EQ(why, c.second) << c.first;
  }
  for (const char *pair : pairs) {
    std::vector<SequenceStep> steps;
    std::string why;
    EXPECT_FALSE(ParseSequence(pair, &steps, &why)) << pair;
    EXPECT_EQ(why, std::string("step 1 '") + pair +
                       "' is not a pair (a pair is DTR and RTS, each as dtr or -dtr, rts or -rts, "
                       "joined by '+': dtr+rts, dtr+-rts; brk goes alone)")
        << pair;
  }
}

class SequencesOnTheLink : public testing::Test {
 protected:
  void TearDown() override {
    ftDevice.settings.reset.clear();
    ftDevice.settings.resetAfter.clear();
  }
};

// The selection of board 255, port K answering replies[K] to its greeting;
// what it printed.
std::string Selected(ScriptedBus &bus, const std::vector<uint8_t> &replies) {
  for (size_t k = 0; k < replies.size(); ++k) bus.ports[k].replies = {replies[k]};
  return PrintedBy([] { EXPECT_TRUE(ftDevice.Open(255, MODE_PROGRAM, 255)); });
}

std::vector<std::string> LineEvents(const ScriptedBus &bus) {
  std::vector<std::string> out;
  for (const std::string &e : bus.events) {
    if (e.rfind("lines", 0) == 0 || e.rfind("break", 0) == 0 || e.rfind("close", 0) == 0 ||
        e.rfind("open", 0) == 0)
      out.push_back(e);
  }
  return out;
}

TEST_F(SequencesOnTheLink, ResetAfterThePurgeBeforeTheGreetingAfterAtTheClose) {
  ftDevice.settings.reset = "dtr,5,-dtr";
  ftDevice.settings.resetAfter = "rts+dtr,-rts+-dtr";
  ScopedScriptedBus scope(1);
  ScriptedBus &bus = scope.bus();
  EXPECT_EQ(Selected(bus, {0x1E}), "OK\n");
  const ScriptedPort &port = bus.ports[0];
  ASSERT_EQ(port.lineCalls.size(), 2u);
  for (const auto &call : port.lineCalls) {
    EXPECT_EQ(call.purgesBefore, 1u) << call.what << ": after the set-up's purge";
    EXPECT_EQ(call.writesBefore, 0) << call.what << ": before the greeting";
  }
  // What the board sent during the reset is dropped before the greeting.
  ASSERT_EQ(port.purges.size(), 2u);
  EXPECT_EQ(port.purges[1].writesBefore, 0);
  EXPECT_EQ(port.written, (std::vector<uint8_t>{255, 0x1E}));

  ftDevice.EndOperation();
  ftDevice.Close();  // the after-sequence ran already: not again
  EXPECT_EQ(LineEvents(bus), (std::vector<std::string>{"open 0", "lines 0 +dtr", "lines 0 -dtr",
                                                       "lines 0 +dtr+rts", "lines 0 -dtr-rts",
                                                       "close 0"}));
}

// An adapter passed during the search gets the reset, not the after-sequence:
// its operation never began.
TEST_F(SequencesOnTheLink, EveryAdapterTriedIsResetOnlyTheLastEnds) {
  ftDevice.settings.reset = "rts,-rts";
  ftDevice.settings.resetAfter = "dtr";
  ScopedScriptedBus scope(2);
  ScriptedBus &bus = scope.bus();
  Selected(bus, {0x00, 0x1E});
  ftDevice.Close();
  EXPECT_EQ(LineEvents(bus),
            (std::vector<std::string>{"open 0", "lines 0 +rts", "lines 0 -rts", "close 0", "open 1",
                                      "lines 1 +rts", "lines 1 -rts", "lines 1 +dtr", "close 1"}));
}

// Unset: the whole selection and close make no line call, on any port.
TEST_F(SequencesOnTheLink, UnsetMakesNoLineCall) {
  ScopedScriptedBus scope(2);
  ScriptedBus &bus = scope.bus();
  Selected(bus, {0x00, 0x1E});
  ftDevice.Close();
  EXPECT_TRUE(bus.ports[0].lineCalls.empty());
  EXPECT_TRUE(bus.ports[1].lineCalls.empty());
  EXPECT_EQ(bus.ports[1].purges.size(), 1u);
}

// A failed step fails the adapter before its greeting: nothing is sent, the
// search ends, and the step is named on standard error.
TEST_F(SequencesOnTheLink, AFailedStepFailsTheAdapterBeforeItsGreeting) {
  ftDevice.settings.reset = "10,dtr,-dtr";
  ScopedScriptedBus scope(2);
  ScriptedBus &bus = scope.bus();
  bus.ports[0].linesFailure = "the port said no";
  bus.ports[1].replies = {0x1E};
  testing::internal::CaptureStderr();
  std::string out = PrintedBy([] { EXPECT_FALSE(ftDevice.Open(255, MODE_PROGRAM, 255)); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hexflash: scripted:0: HEXFLASH_RESET step 2 of 3 'dtr' failed: the port said no\n");
  EXPECT_EQ(out, "");
  EXPECT_STREQ(ftDevice.ErrorText, "HEXFLASH_RESET failed\n");
  EXPECT_TRUE(bus.ports[0].written.empty());
  EXPECT_EQ(bus.ports[1].writeCalls, 0);
}

}  // namespace

namespace {

// -v shows each change with the other adapter calls, a failure with why.
TEST(SequenceTrace, EachChangeIsTraced) {
  ftDevice.settings.reset = "dtr+-rts,brk";
  ScopedScriptedBus scope(1);
  SetCallTrace(true);
  testing::internal::CaptureStderr();
  Selected(scope.bus(), {0x1E});
  scope->ports[0].linesFailure = "gone";
  std::string why;
  EXPECT_FALSE(ChangeControlLines(ftDevice.ftHandle, 0, kLineDtr, &why));
  const std::string err = testing::internal::GetCapturedStderr();
  SetCallTrace(false);
  ftDevice.settings.reset.clear();
  EXPECT_NE(err.find(" s lines +dtr-rts: FT_OK\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" s break on: FT_OK\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" s lines -dtr: FT_OTHER_ERROR, gone\n"), std::string::npos) << err;
  EXPECT_LT(err.find("FT_ResetPort"), err.find("lines +dtr-rts")) << err;
  EXPECT_LT(err.find("lines +dtr-rts"), err.find("FT_Write")) << err;
}

}  // namespace
