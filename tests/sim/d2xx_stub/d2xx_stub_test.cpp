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
  bool noSetChars = false;  // the stand-in built without FT_SetChars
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
      CleanEnvironment({"HEXFLASH_LINK=d2xx",
                        std::string("HEXFLASH_D2XX_LIBRARY=") +
                            (r.noSetChars ? HEXFLASH_STUB_LIBRARY_NO_EVENT_CHAR : HEXFLASH_STUB_LIBRARY),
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
  const Figures f = Expect(r.slots, r.toolBaud != 0 ? r.toolBaud : 9600, asked ? 2 : r.latencyMs,
                           asked && !r.noSetChars);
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
                      Row{"ChipAt9600ToolSets115200Full", 16, 9600, 115200, 65536, true},
                      // A library without FT_SetChars: the timer alone.
                      Row{"Asked115200FullNoEventCharacter", 16, 115200, 115200, 65536, true, true}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// The library itself, loaded here. Its boards are read once per process,
// so every test below shares this list and uses its own boards of it.
const char kBoards[] =
    "id=1;id=2;"                    // 0, 1: plain boards
    "busy;"                         // 2: held by another process
    "reset=unsupported,stale=5;"    // 3: the Linux library, a board still sending
    "reply=0x61,latency=16;"        // 4: a stock adapter, an answer that is the ack
    "uart=115200";                  // 5: a board listening at 115200 only

typedef uint32_t (*OpenFn)(int, void **);
typedef uint32_t (*HandleFn)(void *);
typedef uint32_t (*TimeoutsFn)(void *, uint32_t, uint32_t);
typedef uint32_t (*TransferFn)(void *, void *, uint32_t, uint32_t *);
typedef uint32_t (*PurgeFn)(void *, uint32_t);
typedef uint32_t (*BaudFn)(void *, uint32_t);
typedef uint32_t (*CharsFn)(void *, unsigned char, unsigned char, unsigned char, unsigned char);

struct StandIn {
  OpenFn open;
  HandleFn close, resetPort, resetDevice;
  TimeoutsFn setTimeouts;
  TransferFn read, write;
  PurgeFn purge;
  BaudFn setBaudRate;
  CharsFn setChars;
};

template <typename Fn>
void Find(void *library, const char *name, Fn *fn) {
  *fn = reinterpret_cast<Fn>(FindDynamicSymbol(library, name));
  ASSERT_NE(*fn, nullptr) << name;
}

void Load(StandIn *lib) {
  setenv("HEXFLASH_STUB_BOARDS", kBoards, 1);
  unsetenv("HEXFLASH_STUB_DUMP");
  void *library = OpenDynamicLibrary(HEXFLASH_STUB_LIBRARY);
  ASSERT_NE(library, nullptr);
  Find(library, "FT_Open", &lib->open);
  Find(library, "FT_Close", &lib->close);
  Find(library, "FT_ResetPort", &lib->resetPort);
  Find(library, "FT_ResetDevice", &lib->resetDevice);
  Find(library, "FT_SetTimeouts", &lib->setTimeouts);
  Find(library, "FT_Read", &lib->read);
  Find(library, "FT_Write", &lib->write);
  Find(library, "FT_Purge", &lib->purge);
  Find(library, "FT_SetBaudRate", &lib->setBaudRate);
  Find(library, "FT_SetChars", &lib->setChars);
}

// What a read with a 100 ms time-out hands over.
std::vector<uint8_t> ReadSome(const StandIn &lib, void *h, uint32_t n) {
  std::vector<uint8_t> got(n);
  uint32_t count = 0;
  EXPECT_EQ(lib.setTimeouts(h, 100, 100), 0u);
  EXPECT_EQ(lib.read(h, got.data(), n, &count), 0u);
  got.resize(count);
  return got;
}

// The greeting to the default ID, the answer read, the adapter closed: the
// line FT_Close prints, with its modelled and wire times.
std::string Greet(const StandIn &lib, void *h) {
  uint8_t greeting[2] = {255, 0x1E};
  uint32_t took = 0;
  EXPECT_EQ(lib.write(h, greeting, 2, &took), 0u);
  ReadSome(lib, h, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(lib.close(h), 0u);
  return testing::internal::GetCapturedStderr();
}

// Like the vendor's, it opens an adapter once at a time and leaves the
// handle alone when it refuses, as it does for one another process holds.
TEST(D2xxStubLibrary, RefusesASecondOpenOfTheSameAdapterUntilClosed) {
  StandIn lib;
  ASSERT_NO_FATAL_FAILURE(Load(&lib));
  void *first = nullptr;
  void *other = nullptr;
  ASSERT_EQ(lib.open(0, &first), 0u);
  void *second = reinterpret_cast<void *>(0x5a5a);
  EXPECT_EQ(lib.open(0, &second), 3u);  // FT_DEVICE_NOT_OPENED
  EXPECT_EQ(second, reinterpret_cast<void *>(0x5a5a));
  EXPECT_EQ(lib.open(1, &other), 0u) << "another adapter is free to open";
  EXPECT_EQ(lib.close(first), 0u);
  EXPECT_EQ(lib.open(0, &second), 0u) << "a closed adapter opens again";
  EXPECT_EQ(second, first);
  EXPECT_EQ(lib.close(second), 0u);
  EXPECT_EQ(lib.close(other), 0u);
  EXPECT_EQ(lib.open(2, &second), 3u) << "busy";
  EXPECT_EQ(second, first);
}

// stale=: bytes waiting at open, kept by a port reset the library does not
// support, dropped by the device reset and by the purge.
TEST(D2xxStubLibrary, StaleInputGoesOnlyWithAResetThatWorksOrAPurge) {
  StandIn lib;
  ASSERT_NO_FATAL_FAILURE(Load(&lib));
  void *h = nullptr;
  ASSERT_EQ(lib.open(3, &h), 0u);
  EXPECT_EQ(ReadSome(lib, h, 8), std::vector<uint8_t>(5, 0xA5));
  EXPECT_EQ(lib.close(h), 0u);

  ASSERT_EQ(lib.open(3, &h), 0u);
  EXPECT_EQ(lib.resetPort(h), 17u);  // FT_NOT_SUPPORTED
  EXPECT_EQ(ReadSome(lib, h, 2), std::vector<uint8_t>(2, 0xA5));
  EXPECT_EQ(lib.resetDevice(h), 0u);
  EXPECT_EQ(ReadSome(lib, h, 8), std::vector<uint8_t>());
  EXPECT_EQ(lib.close(h), 0u);

  ASSERT_EQ(lib.open(3, &h), 0u);
  EXPECT_EQ(lib.purge(h, 1), 0u);
  EXPECT_EQ(ReadSome(lib, h, 8), std::vector<uint8_t>());
  EXPECT_EQ(lib.close(h), 0u);
}

// The 16 ms timer holds a one-byte answer until it fires; with the ack as
// event character the answer goes at the next whole millisecond, at the
// rate the line was set to.
TEST(D2xxStubLibrary, EventCharacterSendsTheAnswerAtTheNextFrame) {
  StandIn lib;
  ASSERT_NO_FATAL_FAILURE(Load(&lib));
  void *h = nullptr;
  ASSERT_EQ(lib.open(4, &h), 0u);
  EXPECT_EQ(Greet(lib, h), "ftd2xx stand-in: board 5 modelled 0.016 s, wire 0.003 s\n");
  ASSERT_EQ(lib.open(4, &h), 0u);
  EXPECT_EQ(lib.setChars(h, 0x61, 1, 0, 0), 0u);
  EXPECT_EQ(Greet(lib, h), "ftd2xx stand-in: board 5 modelled 0.004 s, wire 0.003 s\n");
  // 9600 again at the next open, until set: at 115200 three bytes take 0.26 ms.
  ASSERT_EQ(lib.open(4, &h), 0u);
  EXPECT_EQ(lib.setBaudRate(h, 115200), 0u);
  EXPECT_EQ(lib.setChars(h, 0x61, 1, 0, 0), 0u);
  EXPECT_EQ(Greet(lib, h), "ftd2xx stand-in: board 5 modelled 0.001 s, wire 0.000 s\n");
  ASSERT_EQ(lib.open(4, &h), 0u);
  EXPECT_EQ(lib.setChars(h, 0x61, 0, 0, 0), 0u) << "disabled";
  EXPECT_EQ(Greet(lib, h), "ftd2xx stand-in: board 5 modelled 0.016 s, wire 0.003 s\n");
}

// uart=: the board hears the host only at its own rate.
TEST(D2xxStubLibrary, ABoardWithItsOwnRateAnswersOnlyAtThatRate) {
  StandIn lib;
  ASSERT_NO_FATAL_FAILURE(Load(&lib));
  void *h = nullptr;
  ASSERT_EQ(lib.open(5, &h), 0u);
  uint8_t greeting[2] = {255, 0x1E};
  uint32_t took = 0;
  EXPECT_EQ(lib.write(h, greeting, 2, &took), 0u);
  EXPECT_EQ(ReadSome(lib, h, 1), std::vector<uint8_t>()) << "at 9600";
  EXPECT_EQ(lib.setBaudRate(h, 115200), 0u);
  EXPECT_EQ(lib.write(h, greeting, 2, &took), 0u);
  EXPECT_EQ(ReadSome(lib, h, 1), std::vector<uint8_t>{0x1E});
  EXPECT_EQ(lib.setBaudRate(h, 0), 7u) << "FT_INVALID_BAUD_RATE";
  EXPECT_EQ(lib.close(h), 0u);
}

// The build without FT_ResetDevice lacks that call alone.
TEST(D2xxStubLibrary, TheBuildWithoutTheDeviceResetLacksOnlyThatCall) {
  void *library = OpenDynamicLibrary(HEXFLASH_STUB_LIBRARY_NO_RESET_DEVICE);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(FindDynamicSymbol(library, "FT_ResetDevice"), nullptr);
  for (const char *name : {"FT_ListDevices", "FT_Open", "FT_Close", "FT_SetTimeouts", "FT_ResetPort",
                           "FT_Read", "FT_Write", "FT_SetLatencyTimer", "FT_Purge", "FT_SetBaudRate",
                           "FT_SetDataCharacteristics", "FT_SetFlowControl", "FT_SetChars"}) {
    EXPECT_NE(FindDynamicSymbol(library, name), nullptr) << name;
  }
}

// list=: FT_ListDevices fails with the status given by name or number; the
// tool says which on standard error.
TEST(D2xxStubLibrary, ListingFailsWithTheStatusGiven) {
  for (const auto &c : {std::make_pair("list=FT_OTHER_ERROR", "FT_OTHER_ERROR"),
                        std::make_pair("id=3;list=5", "FT_INSUFFICIENT_RESOURCES")}) {
    SCOPED_TRACE(c.first);
    ChildProcess tool({HEXFLASH_TOOL, "--list"},
                      CleanEnvironment({"HEXFLASH_LINK=d2xx", "HEXFLASH_D2XX_LIBRARY=" HEXFLASH_STUB_LIBRARY,
                                        std::string("HEXFLASH_STUB_BOARDS=") + c.first}));
    ProcessResult run = tool.Finish(20000);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, std::string("hexflash: FT_ListDevices: ") + c.second + "\n");
  }
}

// A board setting given twice is refused, as hexflash-sim refuses it: the
// stand-in then has no boards.
TEST(D2xxStubLibrary, ASettingGivenTwiceLeavesNoBoards) {
  ChildProcess tool({HEXFLASH_TOOL, "--list"},
                    CleanEnvironment({"HEXFLASH_LINK=d2xx", "HEXFLASH_D2XX_LIBRARY=" HEXFLASH_STUB_LIBRARY,
                                      "HEXFLASH_STUB_BOARDS=id=3;id=1,id=2"}));
  const ProcessResult run = tool.Finish(20000);
  EXPECT_NE(run.err.find("d2xx stub: HEXFLASH_STUB_BOARDS: bad board setting 'id=2': given twice "
                         "for one board\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("d2xx:0"), std::string::npos) << run.out;
}

}  // namespace
