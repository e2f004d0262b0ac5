// The tty backend's low-latency request through its ioctl seam: the flag is
// added read-modify-write and put back at close only when this run added it;
// a tty that refuses is no error and nothing is printed.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "link/adapters/backend.h"
#include "link/adapters/serial_latency_posix.h"
#include "link/link_settings.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/terminal_posix.h"

namespace {

// One fake tty behind the two calls.
struct FakeTty {
  serial_struct serial;
  int getErrno;  // 0: TIOCGSERIAL works
  int setErrno;  // 0: TIOCSSERIAL works
  int sets;
  int lastFd;    // the descriptor the last call was given
} tty;

int FakeGet(int fd, void *out) {
  tty.lastFd = fd;
  if (tty.getErrno != 0) {
    errno = tty.getErrno;
    return -1;
  }
  *static_cast<serial_struct *>(out) = tty.serial;
  return 0;
}

int FakeSet(int fd, void *in) {
  tty.lastFd = fd;
  ++tty.sets;
  if (tty.setErrno != 0) {
    errno = tty.setErrno;
    return -1;
  }
  tty.serial = *static_cast<serial_struct *>(in);
  return 0;
}

const SerialFlagCalls kFake = {FakeGet, FakeSet};

// Flags other than the one asked for, and fields the request must not touch.
constexpr int kOtherFlags = ASYNC_SKIP_TEST | ASYNC_SPD_HI;

struct Case {
  const char *name;
  int flagsBefore;
  int getErrno;
  int setErrno;
  bool expectSet;      // the request reports that it set the flag
  int flagsOpen;       // while the port is open
  int setsAtClose;     // TIOCSSERIAL calls made by the restore
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class SerialLatency : public ::testing::TestWithParam<Case> {};

TEST_P(SerialLatency, SetsTheFlagAndPutsItBackOnlyWhenItSetIt) {
  const Case &c = GetParam();
  tty = FakeTty{};
  tty.serial.flags = c.flagsBefore;
  tty.serial.close_delay = 50;
  tty.serial.closing_wait = 3000;
  tty.getErrno = c.getErrno;
  tty.setErrno = c.setErrno;

  bool set = false;
  int saved = 0;
  EXPECT_EQ(PrintedBy([&] { set = RequestLowLatency(7, kFake, &saved); }), "");
  EXPECT_EQ(set, c.expectSet);
  EXPECT_EQ(tty.serial.flags, c.flagsOpen);
  EXPECT_EQ(tty.serial.close_delay, 50);
  EXPECT_EQ(tty.serial.closing_wait, 3000);

  // What the backend's close does.
  const int setsBefore = tty.sets;
  EXPECT_EQ(PrintedBy([&] {
              if (set) RestoreLatency(7, kFake, saved);
            }),
            "");
  EXPECT_EQ(tty.sets - setsBefore, c.setsAtClose);
  EXPECT_EQ(tty.serial.flags, c.flagsBefore);  // as found, whichever way it went
  EXPECT_EQ(tty.serial.closing_wait, 3000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialLatency,
    ::testing::Values(
        Case{"Success", kOtherFlags, 0, 0, true, kOtherFlags | ASYNC_LOW_LATENCY, 1},
        Case{"AlreadySet", kOtherFlags | ASYNC_LOW_LATENCY, 0, 0, false,
             kOtherFlags | ASYNC_LOW_LATENCY, 0},
        Case{"NotATtyENOTTY", kOtherFlags, ENOTTY, 0, false, kOtherFlags, 0},
        Case{"RefusedEPERM", kOtherFlags, 0, EPERM, false, kOtherFlags, 0},
        Case{"RefusedEINVAL", kOtherFlags, 0, EINVAL, false, kOtherFlags, 0}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The backend's own open and close of a pty, with the flag calls answered
// as a real adapter's would: the flag is set once at open and the saved
// flags put back exactly once at close.
TEST(SerialLatencyThroughTheBackend, CloseRestoresTheFlagsItSaved) {
  Terminal pty;
  ASSERT_FALSE(pty.SlavePath().empty());
  LinkSettings link;
  link.backend = "serial";
  link.portsListed = true;
  link.ports = {pty.SlavePath()};
  UseLinkSettings(link);
  UseSerialFlagCalls(&kFake);
  tty = FakeTty{};
  tty.serial.flags = kOtherFlags;
  tty.serial.closing_wait = 3000;

  FT_HANDLE h = nullptr;
  ASSERT_EQ(FT_Open(0, &h), FT_OK);
  EXPECT_EQ(tty.sets, 1);
  EXPECT_EQ(tty.serial.flags, kOtherFlags | ASYNC_LOW_LATENCY);
  const int portFd = tty.lastFd;
  EXPECT_EQ(FT_Close(h), FT_OK);
  EXPECT_EQ(tty.sets, 2) << "one restore at close";
  EXPECT_EQ(tty.serial.flags, kOtherFlags);
  EXPECT_EQ(tty.serial.closing_wait, 3000);
  EXPECT_EQ(tty.lastFd, portFd) << "restored on the port's own descriptor";

  UseSerialFlagCalls(nullptr);
  UseLinkSettings(LinkSettings());
  SetActiveBackend(nullptr);
}

// The real calls on a pseudo-terminal: ENOTTY-like refusal, nothing set.
TEST(SerialLatencyOnPty, APtyRefusesAndNothingIsSet) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  int saved = 0;
  EXPECT_FALSE(RequestLowLatency(fd, SystemSerialFlagCalls(), &saved));
  close(fd);
}

}  // namespace
