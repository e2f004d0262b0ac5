// The D2XX stand-in's virtual clock against figures worked out here from the
// loader's exchange and the adapter's rules alone: each answer waits for a
// 62-byte packet or the latency timer, which restarts after every packet.
// And the library loaded here, without the tool.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/hex_writer.h"
#include "link/adapters/dynamic_library.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// One exchange: bytes the tool sends, then the bytes the board answers with;
// acked: the last answer is the loader's acknowledgement 0x61.
struct Trip {
  int64_t sent;
  int64_t answered;
  bool acked;
};

// Mode p over N slots: greeting, 64-slot erase blocks, 128-slot write rows
// (header ack, data ack) over N rounded up to 8, read rows (header, then the
// words and an ack) over N rounded up to 2, and the run byte.
std::vector<Trip> Exchange(int64_t slots) {
  std::vector<Trip> trips = {{2, 1, false}};
  for (int64_t b = 0; b < (slots + 63) / 64; ++b) trips.push_back({3, 1, true});
  const int64_t written = (slots + 7) / 8 * 8;
  for (int64_t a = 0; a < written; a += 128) {
    const int64_t n = written - a < 128 ? written - a : 128;
    trips.push_back({5, 1, true});
    trips.push_back({2 * n, 1, true});
  }
  const int64_t read = (slots + 1) / 2 * 2;
  for (int64_t a = 0; a < read; a += 128) {
    const int64_t n = read - a < 128 ? read - a : 128;
    trips.push_back({5, 2 * n + 1, true});
  }
  trips.push_back({1, 0, false});
  return trips;
}

struct Figures {
  std::string modelled;
  std::string wire;
};

std::string Seconds(int64_t ticks, int64_t ticksPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ticks) / ticksPerSecond);
  return text;
}

// Ticks of a thousandth of a bit keep every time exact: a byte is 10000, a
// millisecond (a USB frame) `baud`. With the event character set, a packet
// holding the ack goes at the first whole millisecond at or after the ack
// arrived, when that comes before the timer (the image's data never holds
// 0x61, see HexText).
Figures Expect(int64_t slots, int64_t baud, int64_t latencyMs, bool eventCharacter) {
  const int64_t byte = 10000;
  const int64_t timer = latencyMs * baud;
  int64_t clock = 0, lastPacket = 0, wireBytes = 0;
  for (const Trip &t : Exchange(slots)) {
    clock += t.sent * byte;
    wireBytes += t.sent + t.answered;
    int64_t handed = 0;  // answers the host has
    while (handed < t.answered) {
      const int64_t firstDue = clock + (handed + 1) * byte;
      if (timer == 0) {
        handed = t.answered;
        lastPacket = clock + t.answered * byte;
        break;
      }
      int64_t fires = lastPacket + timer;
      while (fires < firstDue) fires += timer;  // empty packets on the way
      const int64_t ackDue = clock + t.answered * byte;
      if (eventCharacter && t.acked && t.answered - handed <= 62 && ackDue <= fires) {
        int64_t frame = (ackDue + baud - 1) / baud * baud;
        if (frame < lastPacket) frame = lastPacket;
        if (frame < fires) fires = frame;
      }
      const int64_t fullAt = clock + (handed + 62) * byte;
      if (t.answered - handed >= 62 && fullAt < fires) {
        handed += 62;
        lastPacket = fullAt;
      } else {
        int64_t due = 0;  // answers due by the time the packet goes
        while (handed + due < t.answered && clock + (handed + due + 1) * byte <= fires) ++due;
        handed += due;
        lastPacket = fires;
      }
    }
    if (t.answered > 0) clock = lastPacket;
  }
  return {Seconds(clock, baud * 1000), Seconds(wireBytes * byte, baud * 1000)};
}

// A file whose words fill slots 0 .. slots-1, each 64 KiB of it after its
// own extended address record.
std::string HexText(int64_t slots) {
  std::string text;
  const int64_t bytes = slots * 2;
  for (int64_t a = 0; a < bytes; a += 16) {
    if (a % 0x10000 == 0) AppendExtendedAddressRecord(&text, static_cast<uint16_t>(a >> 16));
    uint8_t data[16];
    uint8_t count = 0;
    for (int64_t i = a; i < a + 16 && i < bytes; ++i) {
      data[count++] = static_cast<uint8_t>(i % 4 == 3 ? 0 : (i * 7) & 0xFF);
    }
    uint32_t upper = static_cast<uint32_t>(a >> 16);  // just written above
    AppendDataRecord(&text, &upper, static_cast<uint32_t>(a), data, count);
  }
  AppendEndRecord(&text);
  return text;
}

struct Row {
  const char *name;
  int64_t latencyMs;  // the board's latency= (0: no adapter modelled)
  int64_t chipBaud;   // the board's baud=, the rate the chip starts at
  int64_t toolBaud;   // HEXFLASH_BAUD; 0: unset, so the tool sets 9600
  int64_t slots;
  bool toolAsks;      // the tool's request for the 2 ms timer and the event character
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class StandInTiming : public ::testing::TestWithParam<Row> {};

TEST_P(StandInTiming, ModelledAndWireTimesAreExact) {
  const Row &r = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::ofstream(dir / "image.hex") << HexText(r.slots);
  ChildProcess tool(
      {HEXFLASH_TOOL, "p", dir / "image.hex"},
      CleanEnvironment({"HEXFLASH_LINK=d2xx", "HEXFLASH_D2XX_LIBRARY=" HEXFLASH_STUB_LIBRARY,
                        "HEXFLASH_STUB_BOARDS=latency=" + std::to_string(r.latencyMs) +
                            ",baud=" + std::to_string(r.chipBaud),
                        r.toolBaud != 0 ? "HEXFLASH_BAUD=" + std::to_string(r.toolBaud)
                                        : std::string("HEXFLASH_BAUD"),
                        r.toolAsks ? "HEXFLASH_LOW_LATENCY" : "HEXFLASH_LOW_LATENCY=0"}));
  ProcessResult run = tool.Finish(60000);
  ASSERT_FALSE(run.killed);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // The line runs at the rate the tool set, whatever the chip started at;
  // the tool's request counts only where an adapter is modelled at all.
  const bool asked = r.toolAsks && r.latencyMs != 0;
  const Figures f = Expect(r.slots, r.toolBaud != 0 ? r.toolBaud : 9600, asked ? 2 : r.latencyMs, asked);
  EXPECT_EQ(run.err, "ftd2xx stand-in: board 1 modelled " + f.modelled + " s, wire " + f.wire +
                         " s\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StandInTiming,
    ::testing::Values(Row{"NoAdapter9600Small", 0, 9600, 0, 300, true},
                      Row{"Stock9600Small", 16, 9600, 0, 300, false},
                      Row{"Stock115200Small", 16, 115200, 115200, 300, false},
                      Row{"Asked115200Small", 16, 115200, 115200, 300, true},
                      Row{"Timer1ms9600ShortRows", 1, 9600, 0, 310, false},
                      Row{"Stock115200Full", 16, 115200, 115200, 65536, false},
                      Row{"Asked115200Full", 16, 115200, 115200, 65536, true},
                      Row{"Stock9600Full", 16, 9600, 0, 65536, false},
                      Row{"Asked9600Full", 16, 9600, 0, 65536, true},
                      Row{"Slow255ms57600Small", 255, 57600, 57600, 300, false},
                      // A chip left at another rate by an earlier program
                      // runs at the tool's: 9600 unasked, else HEXFLASH_BAUD.
                      Row{"ChipAt115200ToolSets9600Small", 16, 115200, 0, 300, true},
                      Row{"ChipAt9600ToolSets115200Full", 16, 9600, 115200, 65536, true}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// The library itself, loaded here: like the vendor's, it opens an adapter
// once at a time and leaves the handle alone when it refuses.
TEST(D2xxStubLibrary, RefusesASecondOpenOfTheSameAdapterUntilClosed) {
  setenv("HEXFLASH_STUB_BOARDS", "id=1;id=2", 1);
  unsetenv("HEXFLASH_STUB_DUMP");
  void *library = OpenDynamicLibrary(HEXFLASH_STUB_LIBRARY);
  ASSERT_NE(library, nullptr);
  typedef uint32_t (*OpenFn)(int, void **);
  typedef uint32_t (*CloseFn)(void *);
  OpenFn open = reinterpret_cast<OpenFn>(FindDynamicSymbol(library, "FT_Open"));
  CloseFn close = reinterpret_cast<CloseFn>(FindDynamicSymbol(library, "FT_Close"));
  ASSERT_TRUE(open != nullptr && close != nullptr);

  void *first = nullptr;
  void *other = nullptr;
  ASSERT_EQ(open(0, &first), 0u);
  void *second = reinterpret_cast<void *>(0x5a5a);
  EXPECT_EQ(open(0, &second), 3u);  // FT_DEVICE_NOT_OPENED
  EXPECT_EQ(second, reinterpret_cast<void *>(0x5a5a));
  EXPECT_EQ(open(1, &other), 0u) << "another adapter is free to open";
  EXPECT_EQ(close(first), 0u);
  EXPECT_EQ(open(0, &second), 0u) << "a closed adapter opens again";
  EXPECT_EQ(second, first);
  EXPECT_EQ(close(second), 0u);
  EXPECT_EQ(close(other), 0u);
  unsetenv("HEXFLASH_STUB_BOARDS");
}

}  // namespace
