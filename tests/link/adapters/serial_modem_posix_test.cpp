// The tty backend's control lines through their ioctl seam, on a real
// pseudo-terminal opened by the backend: exactly the calls a sequence names,
// in order, with its waits between them; and the real ioctls on a pty,
// which has no modem lines, failing with a line that names the step.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/adapters/backend.h"
#include "link/adapters/serial_modem_posix.h"
#include "link/ft_device.h"
#include "link/line_sequence.h"
#include "link/link_settings.h"
#include "tests/support/terminal_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Call {
  std::string what;  // "get", "bis", "bic", "set", "sbrk", "cbrk"
  int bits;
  Clock::time_point at;
};

struct FakeLines {
  std::vector<Call> calls;
  int bits = TIOCM_DTR | TIOCM_RTS;  // as a Linux tty is after its open
  std::string failing;               // this call fails with failErrno
  int failErrno = 0;
} fake;

int Record(const char *what, int bits) {
  fake.calls.push_back({what, bits, Clock::now()});
  if (fake.failing == what) {
    errno = fake.failErrno;
    return -1;
  }
  return 0;
}

int Get(int, int *bits) {
  *bits = fake.bits;
  return Record("get", fake.bits);
}
int Bis(int, int bits) {
  fake.bits |= bits;
  return Record("bis", bits);
}
int Bic(int, int bits) {
  fake.bits &= ~bits;
  return Record("bic", bits);
}
int Set(int, int bits) {
  fake.bits = bits;
  return Record("set", bits);
}
int BreakOn(int) { return Record("sbrk", 0); }
int BreakOff(int) { return Record("cbrk", 0); }

const ModemLineCalls kFake = {Get, Bis, Bic, Set, BreakOn, BreakOff};

constexpr int kDtr = TIOCM_DTR;
constexpr int kRts = TIOCM_RTS;

struct Expected {
  std::string what;
  int bits;
  int waitBeforeMs;  // the sequence's wait before this call
};

struct Case {
  const char *name;
  const char *reset;
  const char *after;
  std::vector<Expected> calls;
  std::string failing;  // the call that fails, with EIO
  bool ran;
  std::string err;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class SerialControlLines : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.SlavePath().empty());
    link.backend = "serial";
    link.port = pty.SlavePath();
    fake = FakeLines{};
  }
  void TearDown() override {
    if (ftDevice.ftHandle != nullptr) ftDevice.Close();
    UseModemLineCalls(nullptr);
    UseLinkSettings(LinkSettings());
    SetActiveBackend(nullptr);
  }
  Terminal pty;
  LinkSettings link;
};

TEST_P(SerialControlLines, ExactlyTheSequencesCallsInOrderWithTheirWaits) {
  const Case &c = GetParam();
  link.reset = c.reset;
  if (c.after != nullptr) link.resetAfter = c.after;
  UseLinkSettings(link);
  UseModemLineCalls(&kFake);
  fake.failing = c.failing;
  fake.failErrno = EIO;
  ASSERT_EQ(FT_Open(0, &ftDevice.ftHandle), FT_OK);
  EXPECT_TRUE(fake.calls.empty()) << "the open touches no line";
  ftDevice.ftStatus = FT_OK;
  ftDevice.ErrorText[0] = '\0';

  testing::internal::CaptureStderr();
  const bool ran = RunSequence(&ftDevice, SequenceWhen::kReset);
  ftDevice.Close();  // HEXFLASH_RESET_AFTER
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err == "" ? "" : "hexflash: " + pty.SlavePath() + ": " + c.err + "\n");
  EXPECT_EQ(ran, c.ran);
  EXPECT_EQ(ftDevice.ftStatus, FT_OK);
  EXPECT_STREQ(ftDevice.ErrorText, "");

  ASSERT_EQ(fake.calls.size(), c.calls.size());
  for (size_t k = 0; k < c.calls.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(fake.calls[k].what, c.calls[k].what);
    EXPECT_EQ(fake.calls[k].bits, c.calls[k].bits);
    if (k > 0 && c.calls[k].waitBeforeMs > 0) {
      EXPECT_GE(fake.calls[k].at - fake.calls[k - 1].at, std::chrono::milliseconds(c.calls[k].waitBeforeMs));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SerialControlLines,
    ::testing::Values(
        // The port is asked once per open whether it has lines at all.
        Case{"ResetOnDtr", "dtr,30,-dtr", nullptr,
             {{"get", kDtr | kRts, 0}, {"bis", kDtr, 0}, {"bic", kDtr, 30}}, "", true, ""},
        Case{"PairsInOneCall", "dtr+rts,20,-dtr+-rts", nullptr,
             {{"get", kDtr | kRts, 0}, {"bis", kDtr | kRts, 0}, {"bic", kDtr | kRts, 20}}, "", true, ""},
        // One up and one down: the lines as they are with both changed.
        Case{"MixedPairSetsAllLines", "dtr+-rts,10,-dtr+rts", nullptr,
             {{"get", kDtr | kRts, 0}, {"set", kDtr, 0}, {"get", kDtr, 10}, {"set", kRts, 0}}, "", true,
             ""},
        Case{"BreakPulse", "brk,25,-brk", nullptr,
             {{"get", kDtr | kRts, 0}, {"sbrk", 0, 0}, {"cbrk", 0, 25}}, "", true, ""},
        // The after-sequence at the close, on the same open: no second question.
        Case{"AfterAtClose", "rts", "-rts,15,dtr", 
             {{"get", kDtr | kRts, 0}, {"bis", kRts, 0}, {"bic", kRts, 0}, {"bis", kDtr, 15}}, "", true,
             ""},
        Case{"AFailedCallEndsTheSequence", "dtr,5,rts,-dtr", nullptr,
             {{"get", kDtr | kRts, 0}, {"bis", kDtr, 0}}, "bis", false,
             "HEXFLASH_RESET step 1 of 4 'dtr' failed: TIOCMBIS: Input/output error"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The real ioctls on a pseudo-terminal: it has no modem lines, and says so
// before any line is moved, also for a break (which a pty would take
// without a word).
TEST(SerialControlLinesOnPty, APtyFailsTheStepWithTheReason) {
  Terminal pty;
  ASSERT_FALSE(pty.SlavePath().empty());
  LinkSettings link;
  link.backend = "serial";
  link.port = pty.SlavePath();
  for (const char *sequence : {"dtr,-dtr", "brk,-brk"}) {
    SCOPED_TRACE(sequence);
    link.reset = sequence;
    UseLinkSettings(link);
    ASSERT_EQ(FT_Open(0, &ftDevice.ftHandle), FT_OK);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RunSequence(&ftDevice, SequenceWhen::kReset));
    const std::string first = std::string(sequence).substr(0, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "hexflash: " + pty.SlavePath() + ": HEXFLASH_RESET step 1 of 2 '" + first +
                  "' failed: TIOCMGET: Inappropriate ioctl for device (the port has no modem "
                  "lines; a pseudo-terminal has none)\n");
    ftDevice.Close();
  }
  UseLinkSettings(LinkSettings());
  SetActiveBackend(nullptr);
}

}  // namespace

namespace {

// Unset: the backend's open, the link's sequences and the close make no
// line call at all.
TEST(SerialControlLinesUnset, NoCallAtAll) {
  Terminal pty;
  ASSERT_FALSE(pty.SlavePath().empty());
  LinkSettings link;
  link.backend = "serial";
  link.port = pty.SlavePath();
  UseLinkSettings(link);
  UseModemLineCalls(&kFake);
  fake = FakeLines{};
  ASSERT_EQ(FT_Open(0, &ftDevice.ftHandle), FT_OK);
  EXPECT_TRUE(ftDevice.InitPort());
  EXPECT_TRUE(RunSequence(&ftDevice, SequenceWhen::kReset));
  ftDevice.Close();
  EXPECT_TRUE(fake.calls.empty());
  UseModemLineCalls(nullptr);
  UseLinkSettings(LinkSettings());
  SetActiveBackend(nullptr);
}

}  // namespace
