// The serial backend's real reads and writes over a line of a virtual clock,
// through the seam of their system calls: the port is a real pseudo-terminal
// opened by the backend, set to 9600 baud, but its bytes come from a line
// here that carries them at 115200 and hands them over in bursts, as an
// adapter does. Every wake-up the loop costs (a poll that waits, a nap) and
// the moment each read ends are exact, whatever the host's load.
#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "link/adapters/backend.h"
#include "link/adapters/serial_io_posix.h"
#include "link/link_settings.h"
#include "tests/support/terminal_posix.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The line: bytes written cross to the board at the line's real rate; the
// board's answer crosses back at that rate and is handed over in bursts of
// `burst` bytes, each once its last byte has crossed (the last burst of an
// answer as soon as its last byte has).
struct VirtualLine {
  double byteNs = 0;
  uint32_t burst = 1;
  int64_t now = 0;
  int64_t outFree = 0;  // when the last byte written has reached the board
  std::vector<uint8_t> toBoard;
  struct Incoming {
    int64_t at;  // handed over
    uint8_t byte;
  };
  std::vector<Incoming> incoming;
  size_t taken = 0;  // of incoming, read by the backend
  int wakeUps = 0;   // polls that waited, naps
  int naps = 0;
  int64_t napEnded = 0;  // the last nap's end

  void Reset(double bytesPerSecond, uint32_t burstBytes) {
    *this = VirtualLine{};
    byteNs = 1e9 / bytesPerSecond;
    burst = burstBytes;
  }
  size_t Ready() const {
    size_t n = taken;
    while (n < incoming.size() && incoming[n].at <= now) ++n;
    return n - taken;
  }
  int64_t Next() const { return taken < incoming.size() ? incoming[taken].at : kNever; }
  // The board answers once the command written so far has reached it, after
  // its turn of `turnNs`.
  void Answer(const std::vector<uint8_t> &reply, int64_t turnNs) {
    const int64_t start = std::max(outFree, now) + turnNs;
    const uint32_t n = static_cast<uint32_t>(reply.size());
    for (uint32_t k = 1; k <= n; ++k) {
      const uint32_t last = std::min(n, (k + burst - 1) / burst * burst);
      incoming.push_back({start + static_cast<int64_t>(std::ceil(last * byteNs)), reply[k - 1]});
    }
  }
  // When byte `index` of all the line has carried back was handed over.
  int64_t HandedOver(size_t index) const { return incoming[index].at; }
} line;

int Poll(pollfd *fds, nfds_t count, int timeoutMs) {
  EXPECT_EQ(count, 1u);
  pollfd &p = fds[0];
  p.revents = 0;
  if ((p.events & POLLOUT) != 0) {  // the adapter takes all it is given
    p.revents = POLLOUT;
    return 1;
  }
  if (line.Ready() > 0) {
    p.revents = POLLIN;
    return 1;
  }
  if (timeoutMs == 0) return 0;
  EXPECT_GT(timeoutMs, 0) << "a wait for ever";
  ++line.wakeUps;
  const int64_t until = line.now + timeoutMs * kMs;
  if (line.Next() > until) {
    line.now = until;
    return 0;
  }
  line.now = line.Next();
  p.revents = POLLIN;
  return 1;
}

ssize_t Read(int, void *buffer, size_t count) {
  const size_t n = std::min(count, line.Ready());
  if (n == 0) {
    errno = EAGAIN;  // the port is non-blocking
    return -1;
  }
  uint8_t *out = static_cast<uint8_t *>(buffer);
  for (size_t k = 0; k < n; ++k) out[k] = line.incoming[line.taken + k].byte;
  line.taken += n;
  return static_cast<ssize_t>(n);
}

ssize_t Write(int, const void *buffer, size_t count) {
  const uint8_t *in = static_cast<const uint8_t *>(buffer);
  line.toBoard.insert(line.toBoard.end(), in, in + count);
  line.outFree = std::max(line.outFree, line.now) + static_cast<int64_t>(std::ceil(count * line.byteNs));
  return static_cast<ssize_t>(count);
}

int Queued(int, int *bytes) {
  *bytes = static_cast<int>(line.Ready());
  return 0;
}

int64_t NowNs() { return line.now; }

void SleepNs(int64_t ns) {
  EXPECT_GT(ns, 0);
  ++line.wakeUps;
  ++line.naps;
  line.now += ns;
  line.napEnded = line.now;
}

const SerialIoCalls kVirtual = {Poll, Read, Write, Queued, NowNs, SleepNs};

// What one read took: its wake-ups and naps, how long it went on after its
// last nap, and how long after the burst that brought its last byte it ended.
struct Taken {
  int wakeUps;
  int naps;
  int64_t afterNapsNs;
  int64_t lateNs;
};

struct Case {
  const char *name;
  uint32_t burst;     // bytes an adapter hands over at once
  int firstRowWakes;  // at most, for the first row read back
  int laterRowWakes;  // at most, for each one after it
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class SerialReadOverAVirtualLine : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.SlavePath().empty());
    LinkSettings link;
    link.backend = "serial";
    link.portsListed = true;
    link.ports = {pty.SlavePath()};
    link.baud = 9600;
    UseLinkSettings(link);
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    ASSERT_EQ(FT_SetTimeouts(handle, 5000, 5000), FT_OK);
    line.Reset(11520, GetParam().burst);  // 115200 baud
    UseSerialIoCalls(&kVirtual);
  }
  void TearDown() override {
    UseSerialIoCalls(nullptr);
    if (handle != nullptr) FT_Close(handle);
    UseLinkSettings(LinkSettings());
    SetActiveBackend(nullptr);
  }
  // A command as the loader writes it: its byte, then address and count a
  // word at a time.
  void Command(uint8_t command, uint16_t address, uint16_t count) {
    Put({command});
    Put({static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    Put({static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
  }
  void Put(std::vector<uint8_t> bytes) {
    DWORD written = 0;
    ASSERT_EQ(FT_Write(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written), FT_OK);
    ASSERT_EQ(written, bytes.size());
  }
  // Reads `want` bytes at once, which must be `expected`.
  Taken Get(const std::vector<uint8_t> &expected) {
    std::vector<uint8_t> got(expected.size());
    const int wakeUps = line.wakeUps;
    const int naps = line.naps;
    const int64_t start = line.now;
    DWORD n = 0;
    EXPECT_EQ(FT_Read(handle, got.data(), static_cast<DWORD>(got.size()), &n), FT_OK);
    EXPECT_EQ(n, got.size());
    EXPECT_EQ(got, expected);
    const int64_t lastAt = line.taken > 0 ? line.HandedOver(line.taken - 1) : 0;
    const int64_t afterNaps = line.naps > naps ? line.now - line.napEnded : line.now - start;
    return {line.wakeUps - wakeUps, line.naps - naps, afterNaps, line.now - lastAt};
  }
  void AckedBy(int64_t turnNs) {
    line.Answer({'a'}, turnNs);
    Get({'a'});
  }

  Terminal pty;
  FT_HANDLE handle = nullptr;
};

// The write stage's rows and their ACKs show the line's real speed from
// the commands' own bytes, so a row read back costs a look for its first
// burst and one nap for the rest (the first row, before that nap, a probe:
// nothing has yet shown the line no faster). The pace is taken 10% fast
// and a nap ends half a millisecond before the last byte is due, so what
// the nap leaves to poll is at most the row's last tenth and half a
// millisecond; and each read ends with the burst that brings its last byte.
TEST_P(SerialReadOverAVirtualLine, RowsReadBackCostAFewWakeUpsAndEndWithTheirLastBurst) {
  const Case &c = GetParam();
  constexpr int64_t kTurnNs = 100000;  // the board's, between a command and its answer
  constexpr uint16_t kRowSlots = 128;
  std::vector<uint8_t> row(2 * kRowSlots);
  for (size_t k = 0; k < row.size(); ++k) row[k] = static_cast<uint8_t>(k * 7 + 3);
  const int64_t tailNs = static_cast<int64_t>((row.size() + 1) * line.byteNs * (1 - 1 / 1.1)) + kMs / 2;

  for (uint16_t r = 0; r < 4; ++r) {
    Command(0x16, static_cast<uint16_t>(r * kRowSlots), kRowSlots);
    AckedBy(kTurnNs);
    Put(row);
    AckedBy(kTurnNs);
  }
  ASSERT_FALSE(HasFailure());

  for (uint16_t r = 0; r < 4; ++r) {
    SCOPED_TRACE("row read back " + std::to_string(r));
    Command(0x17, static_cast<uint16_t>(r * kRowSlots), kRowSlots);
    std::vector<uint8_t> reply = row;
    reply.push_back('a');
    line.Answer(reply, kTurnNs);
    const Taken taken = Get(row);
    EXPECT_LE(taken.wakeUps, r == 0 ? c.firstRowWakes : c.laterRowWakes);
    EXPECT_LE(taken.naps, r == 0 ? 2 : 1);
    EXPECT_LE(taken.afterNapsNs, tailNs);
    EXPECT_LE(taken.lateNs, kMs / 2);
    const Taken ack = Get({'a'});
    EXPECT_LE(ack.lateNs, kMs / 2);
  }
}

// The bounds of the wake-ups: the look for the first burst, the nap (and
// on the first row the probe, and when a burst is longer than the 58 bytes
// a probe lasts at the real rate, the look for the burst after it), and a
// look for each burst of the tail left to poll: some 29 bytes at 115200,
// which reach into at most ceil(29 / burst) + 1 bursts.
INSTANTIATE_TEST_SUITE_P(
    Bursts, SerialReadOverAVirtualLine,
    ::testing::Values(
        // 2 ms of the line at a time, as hexflash-sim writes its answers.
        Case{"bursts of 23 bytes", 23, 1 + 2 + 3, 1 + 1 + 3},
        // A USB adapter's packet: 62 bytes of data.
        Case{"packets of 62 bytes", 62, 1 + 2 + 1 + 2, 1 + 1 + 2}),
    [](const ::testing::TestParamInfo<Case> &info) {
      std::string name = info.param.name;
      for (char &ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace
