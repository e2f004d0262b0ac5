// The serial backend on real pseudo-terminals: the test holds the master side
// (the board's end), the backend opens the slave by the path in HEXFLASH_PORTS.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/adapters/backend.h"
#include "link/link_settings.h"
#include "link/stop_request.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  bool ok() const { return master >= 0 && !slave.empty(); }

  // What the board side receives, waiting at most `ms` for `n` bytes.
  std::vector<uint8_t> Receive(size_t n, int ms = 2000) const {
    std::vector<uint8_t> got;
    Clock::time_point start = Clock::now();
    while (got.size() < n && MsSince(start) < ms) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buffer[512];
      ssize_t r = read(master, buffer, std::min(sizeof buffer, n - got.size()));
      if (r <= 0) break;
      got.insert(got.end(), buffer, buffer + r);
    }
    return got;
  }
  bool Send(const std::vector<uint8_t> &bytes) const {
    return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  int master = -1;
  std::string slave;
};

std::vector<uint8_t> EveryByteValue() {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  return all;
}

class SerialBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    UsePorts({pty.slave});
  }
  void TearDown() override {
    for (FT_HANDLE h : opened) FT_Close(h);
    UseLinkSettings(LinkSettings());
    SetActiveBackend(nullptr);
  }
  // The serial backend with these ports, in order, at this rate.
  void UsePorts(const std::vector<std::string> &ports, uint32_t baud = kPowerUpBaud) {
    link.backend = "serial";
    link.portsListed = true;
    link.ports = ports;
    link.baud = baud;
    UseLinkSettings(link);
  }
  void UseBaud(uint32_t baud) {
    link.baud = baud;
    UseLinkSettings(link);
  }
  LinkSettings link;
  FT_HANDLE OpenPort(int index = 0) {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_Open(index, &h), FT_OK);
    if (h != nullptr) opened.push_back(h);
    return h;
  }
  void Closed(FT_HANDLE h) {
    for (FT_HANDLE &o : opened)
      if (o == h) o = nullptr;
    EXPECT_EQ(FT_Close(h), FT_OK);
  }
  // A line of its own in place of the fixture's, opened with these time-outs.
  FT_HANDLE OpenOwnLine(const Pty &line, ULONG readMs, ULONG writeMs) {
    EXPECT_TRUE(line.ok());
    UsePorts({line.slave}, link.baud);
    FT_HANDLE h = OpenPort();
    if (h != nullptr) {
      EXPECT_EQ(FT_SetTimeouts(h, readMs, writeMs), FT_OK);
    }
    return h;
  }
  void OpenWithStaleInput(int *own, FT_HANDLE *h);
  void ExpectOnlyFreshInput(FT_HANDLE h);

  Pty pty;
  std::vector<FT_HANDLE> opened;
};

TEST_F(SerialBackendTest, CarriesEveryByteValueBothWaysUnchanged) {
  DWORD n = 0;
  ASSERT_EQ(FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  ASSERT_EQ(n, 1u);
  FT_HANDLE h = OpenPort();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(FT_SetTimeouts(h, 2000, 2000), FT_OK);

  // CR, LF, XON/XOFF, ^C, DEL and the rest must cross untouched: no
  // translation, no flow control, no signals, no echo.
  std::vector<uint8_t> all = EveryByteValue();
  DWORD took = 0;
  EXPECT_EQ(FT_Write(h, all.data(), 256, &took), FT_OK);
  EXPECT_EQ(took, 256u);
  EXPECT_EQ(pty.Receive(256), all);

  ASSERT_TRUE(pty.Send(all));
  std::vector<uint8_t> in(256);
  DWORD got = 0;
  EXPECT_EQ(FT_Read(h, in.data(), 256, &got), FT_OK);
  EXPECT_EQ(got, 256u);
  EXPECT_EQ(in, all);
  pollfd p = {pty.master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the port echoed what it received";
}

TEST_F(SerialBackendTest, ReadTimesOutAfterTheSetTimeWithAShortCount) {
  struct Case {
    const char *name;
    bool set;  // false: FT_SetTimeouts is never called on this port
    ULONG readMs, writeMs;
    long long waitMs;  // how long the read must wait
  };
  // A write time-out far from the read one shows which of the two the read obeys.
  const Case cases[] = {{"200 ms read, 5000 ms write", true, 200, 5000, 200},
                        {"time-outs never set", false, 0, 0, 5000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FT_HANDLE h = OpenPort();
    ASSERT_NE(h, nullptr);
    if (c.set) {
      ASSERT_EQ(FT_SetTimeouts(h, c.readMs, c.writeMs), FT_OK);
    }
    ASSERT_TRUE(pty.Send({0x41, 0x42, 0x43}));
    uint8_t in[10] = {};
    DWORD got = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(FT_Read(h, in, 10, &got), FT_OK);
    long long took = MsSince(start);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::vector<uint8_t>(in, in + 3), (std::vector<uint8_t>{0x41, 0x42, 0x43}));
    EXPECT_GE(took, c.waitMs);
    EXPECT_LT(took, c.waitMs + 3800) << "waited for far longer than the time-out";
    Closed(h);
  }
}

// How the board side hands a reply over: in pieces of `piece` bytes, each
// written once its last byte has crossed a line of `baud` (0: at once), with
// a pause of `pauseMs` before byte `pauseAt`.
struct Dribble {
  const char *name;
  const char *toolBaud;  // the rate the backend is handed; nullptr: 9600
  uint32_t baud;
  size_t piece;
  size_t pauseAt;
  int pauseMs;
};

void SendPaced(int master, const std::vector<uint8_t> &bytes, const Dribble &d) {
  const Clock::time_point start = Clock::now();
  Clock::duration late{};
  for (size_t at = 0; at < bytes.size(); at += d.piece) {
    const size_t n = std::min(d.piece, bytes.size() - at);
    if (d.pauseMs > 0 && at <= d.pauseAt && d.pauseAt < at + n) late += std::chrono::milliseconds(d.pauseMs);
    if (d.baud != 0) {
      std::this_thread::sleep_until(start + late +
                                    std::chrono::microseconds((at + n) * 10000000ull / d.baud));
    }
    if (write(master, bytes.data() + at, n) != static_cast<ssize_t>(n)) return;
  }
}

// A row and the byte after it (its acknowledgement), however they trickle in:
// one read takes the whole row, the next the byte after it, nothing is lost
// or doubled, and a port read row after row stays right as its reads learn
// the line.
TEST_F(SerialBackendTest, ARowThatTricklesInComesWholeFromOneRead) {
  const Dribble cases[] = {
      {"byte by byte at the rate set", "115200", 115200, 1, 0, 0},
      {"byte by byte, line faster than the rate set", nullptr, 115200, 1, 0, 0},
      {"adapter packets of 62", "115200", 115200, 62, 0, 0},
      {"all at once", "115200", 0, 257, 0, 0},
      {"a pause mid-row, slower than the line", "115200", 115200, 1, 100, 150},
      {"a pause before the last byte", "115200", 115200, 16, 255, 100},
  };
  std::vector<uint8_t> reply = EveryByteValue();
  reply.push_back(0x61);
  for (const Dribble &d : cases) {
    SCOPED_TRACE(d.name);
    UseBaud(d.toolBaud != nullptr ? static_cast<uint32_t>(std::stoul(d.toolBaud)) : kPowerUpBaud);
    FT_HANDLE h = OpenPort();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(FT_SetTimeouts(h, 5000, 5000), FT_OK);
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      std::thread board([&] { SendPaced(pty.master, reply, d); });
      uint8_t in[256] = {};
      DWORD got = 0;
      EXPECT_EQ(FT_Read(h, in, 256, &got), FT_OK);
      EXPECT_EQ(got, 256u);
      EXPECT_EQ(std::vector<uint8_t>(in, in + 256), EveryByteValue());
      uint8_t ack = 0;
      EXPECT_EQ(FT_Read(h, &ack, 1, &got), FT_OK);
      EXPECT_EQ(got, 1u);
      EXPECT_EQ(ack, 0x61);
      board.join();
    }
    Closed(h);
  }
}

// Bytes that stop coming short of the count: the read gives what came at the
// time-out when the line stays up, and ends at once with an I/O error when it
// hangs up, whatever the pace it was waiting at.
TEST_F(SerialBackendTest, ARowCutShortEndsAtTheTimeOutOrTheHangUp) {
  UseBaud(115200);
  for (bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "the line hangs up" : "the line goes quiet");
    Pty line;
    FT_HANDLE h = OpenOwnLine(line, hangUp ? 10000 : 300, 5000);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> part(100);
    for (size_t i = 0; i < part.size(); ++i) part[i] = static_cast<uint8_t>(i * 7);
    std::thread board([&] {
      SendPaced(line.master, part, {"", "", 115200, 1, 0, 0});
      if (hangUp) line.CloseMaster();
    });
    uint8_t in[256] = {};
    DWORD got = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(FT_Read(h, in, 256, &got), hangUp ? FT_IO_ERROR : FT_OK);
    const long long took = MsSince(start);
    board.join();
    if (hangUp) {
      // The hang-up drops what the tty held unread: a prefix of what was sent.
      ASSERT_LE(got, 100u);
      EXPECT_EQ(std::vector<uint8_t>(in, in + got), std::vector<uint8_t>(part.begin(), part.begin() + got));
      EXPECT_LT(took, 5000) << "waited for the time-out instead of seeing the hang-up";
    } else {
      EXPECT_EQ(got, 100u);
      EXPECT_EQ(std::vector<uint8_t>(in, in + got), part);
      EXPECT_GE(took, 300);
    }
    Closed(h);
  }
}

// Where a stop may end the wait (the greeting's), it ends a read sleeping for
// the rest of a row too: at 300 baud that sleep would last seconds.
TEST_F(SerialBackendTest, AStopEndsAReadSleepingForTheRestOfARow) {
  UseBaud(300);
  FT_HANDLE h = OpenPort();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(FT_SetTimeouts(h, 5000, 5000), FT_OK);
  SetStopEndsWait(true);
  ASSERT_TRUE(pty.Send(std::vector<uint8_t>(10, 0x5A)));
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RequestStop();
  });
  uint8_t in[256] = {};
  DWORD got = 0;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(FT_Read(h, in, 256, &got), FT_OK);
  const long long took = MsSince(start);
  stopper.join();
  SetStopEndsWait(false);
  ClearStopRequest();
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::vector<uint8_t>(in, in + got), std::vector<uint8_t>(10, 0x5A));
  EXPECT_LT(took, 1500) << "slept on after the stop";
}

TEST_F(SerialBackendTest, HangUpEndsReadsAndWritesWithIoErrorAtOnce) {
  for (bool duringRead : {false, true}) {
    SCOPED_TRACE(duringRead ? "hang-up during the read" : "hang-up before the read");
    Pty line;
    FT_HANDLE h = OpenOwnLine(line, 10000, 10000);
    ASSERT_NE(h, nullptr);
    std::thread unplug;
    if (duringRead)
      unplug = std::thread([&line] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        line.CloseMaster();
      });
    else
      line.CloseMaster();

    uint8_t in[4];
    DWORD got = 99;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(FT_Read(h, in, 4, &got), FT_IO_ERROR);
    EXPECT_EQ(got, 0u);
    EXPECT_LT(MsSince(start), 5000) << "waited for the time-out instead of seeing the hang-up";
    if (unplug.joinable()) unplug.join();

    uint8_t out = 0x18;
    DWORD took = 99;
    EXPECT_EQ(FT_Write(h, &out, 1, &took), FT_IO_ERROR);
    EXPECT_EQ(took, 0u);
    Closed(h);
  }
}

TEST_F(SerialBackendTest, APortHeldByAnotherOpenIsRefusedUntilClosed) {
  // The test's own slave descriptor, opened first as the simulator does, to
  // look at the tty's exclusive flag.
  int own = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  FT_HANDLE first = OpenPort();
  ASSERT_NE(first, nullptr);
  int exclusive = 0;
  ASSERT_EQ(ioctl(own, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  FT_HANDLE second = reinterpret_cast<FT_HANDLE>(0x5a5a);
  EXPECT_EQ(FT_Open(0, &second), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(second, reinterpret_cast<FT_HANDLE>(0x5a5a)) << "a failed open set the handle";

  // Closing clears the flag on the tty too, which outlives our descriptor.
  Closed(first);
  ASSERT_EQ(ioctl(own, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_NE(OpenPort(), nullptr);
  close(own);
}

TEST_F(SerialBackendTest, LineIsRaw8N1AtTheRateAsked) {
  struct Case {
    uint32_t baud;
    speed_t speed;  // 0: the open must fail
  };
  // The settings refuse 12345 before any open; handed down all the same,
  // it still opens nothing.
  const Case cases[] = {{kPowerUpBaud, B9600}, {115200, B115200}, {12345, 0}};
  int own = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.baud);
    UseBaud(c.baud);
    // Start each time from a cooked line at another rate, with every bit the
    // open must clear set (a pty keeps all of these) and no CLOCAL.
    termios t;
    ASSERT_EQ(tcgetattr(own, &t), 0);
    const tcflag_t iflag = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                           IXOFF | IXANY | INPCK;
    const tcflag_t lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    const tcflag_t cflag = CSTOPB | CRTSCTS;  // (a pty refuses parity and CS7)
    t.c_iflag |= iflag;
    t.c_lflag |= lflag;
    t.c_oflag |= OPOST;
    t.c_cflag |= cflag;
    t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    cfsetspeed(&t, B1200);
    ASSERT_EQ(tcsetattr(own, TCSANOW, &t), 0);
    ASSERT_EQ(tcgetattr(own, &t), 0);
    ASSERT_EQ(t.c_iflag & iflag, iflag);
    ASSERT_EQ(t.c_lflag & lflag, lflag);
    ASSERT_EQ(t.c_oflag & OPOST, static_cast<tcflag_t>(OPOST));
    ASSERT_EQ(t.c_cflag & (cflag | CLOCAL), cflag);

    FT_HANDLE h = nullptr;
    FT_STATUS status = FT_Open(0, &h);
    if (c.speed == 0) {
      EXPECT_NE(status, FT_OK);
      continue;
    }
    ASSERT_EQ(status, FT_OK);
    ASSERT_EQ(tcgetattr(own, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & lflag, 0u);
    EXPECT_EQ(t.c_iflag & iflag, 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(FT_Close(h), FT_OK);
  }
  close(own);
}

// The port open with three bytes from the board already waiting on it, and
// a second descriptor on the same tty to look at its line settings.
void SerialBackendTest::OpenWithStaleInput(int *own, FT_HANDLE *h) {
  *own = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(*own, 0);
  *h = OpenPort();
  ASSERT_EQ(FT_SetTimeouts(*h, 200, 200), FT_OK);
  ASSERT_TRUE(pty.Send({0x61, 0x62, 0x63}));
  pollfd p = {*own, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1) << "the stale bytes never reached the port";
}

// After the stale bytes were dropped, one new byte from the board is all a
// read gets.
void SerialBackendTest::ExpectOnlyFreshInput(FT_HANDLE h) {
  ASSERT_TRUE(pty.Send({0x78}));
  uint8_t in[4] = {};
  DWORD got = 0;
  EXPECT_EQ(FT_Read(h, in, 4, &got), FT_OK);
  EXPECT_EQ(std::vector<uint8_t>(in, in + got), std::vector<uint8_t>{0x78});
}

TEST_F(SerialBackendTest, ResetPortDiscardsWaitingInputAndRestoresTheLine) {
  int own = -1;
  FT_HANDLE h = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenWithStaleInput(&own, &h));
  termios t;
  ASSERT_EQ(tcgetattr(own, &t), 0);
  t.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(own, TCSANOW, &t), 0);

  EXPECT_EQ(FT_ResetPort(h), FT_OK);
  ASSERT_EQ(tcgetattr(own, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  ExpectOnlyFreshInput(h);
  close(own);
}

// Input that arrived is dropped, and bytes after the purge are read as usual.
TEST_F(SerialBackendTest, PurgeDropsWaitingInputOnly) {
  int own = -1;
  FT_HANDLE h = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenWithStaleInput(&own, &h));

  EXPECT_EQ(FT_Purge(h, FT_PURGE_RX), FT_OK);
  ExpectOnlyFreshInput(h);
  close(own);
}

TEST_F(SerialBackendTest, WriteThatCannotFinishReturnsWhatItTook) {
  FT_HANDLE h = OpenPort();
  // A read time-out far from the write one shows which of the two the write obeys.
  ASSERT_EQ(FT_SetTimeouts(h, 5000, 200), FT_OK);
  // Nobody reads the master, so the line fills up.
  std::vector<uint8_t> lots(1 << 20, 0x55);
  DWORD took = 0;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(FT_Write(h, lots.data(), static_cast<DWORD>(lots.size()), &took), FT_OK);
  long long ms = MsSince(start);
  EXPECT_GT(took, 0u);
  EXPECT_LT(took, lots.size());
  EXPECT_GE(ms, 200);
  EXPECT_LT(ms, 4000) << "waited for the read time-out, not the write one";
}

TEST_F(SerialBackendTest, PortsAreTheListedPathsInTheirOrder) {
  Pty a, b, c;
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  const Pty *order[] = {&c, &a, &b};
  UsePorts({c.slave, a.slave, b.slave});
  DWORD n = 0;
  ASSERT_EQ(FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  ASSERT_EQ(n, 3u);
  for (int k = 0; k < 3; ++k) {
    FT_HANDLE h = OpenPort(k);
    ASSERT_NE(h, nullptr);
    uint8_t mark = static_cast<uint8_t>(0xA0 + k);
    DWORD took = 0;
    EXPECT_EQ(FT_Write(h, &mark, 1, &took), FT_OK);
    EXPECT_EQ(order[k]->Receive(1), std::vector<uint8_t>{mark}) << "port " << k;
  }
  FT_HANDLE h = nullptr;
  EXPECT_EQ(FT_Open(3, &h), FT_DEVICE_NOT_FOUND);

  UsePorts({});
  ASSERT_EQ(FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(FT_Open(0, &h), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(FT_ListDevices(&n, nullptr, 0), FT_INVALID_PARAMETER);
}

}  // namespace
