// The adapter's receive side on its own: when bytes that are due reach the
// host, packet by packet.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/adapter_model.h"

namespace {

struct Case {
  const char *name;
  int64_t latency;
  std::vector<int64_t> due;
  // (time, bytes the host has by then), in order
  std::vector<std::pair<int64_t, size_t>> expected;
  int64_t frame = 0;           // the USB frame; 0: no event character is seen
  std::vector<size_t> events = {};  // which of the bytes are the event character
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::vector<int64_t> Spaced(int64_t first, int64_t step, size_t n) {
  std::vector<int64_t> due;
  for (size_t i = 0; i < n; ++i) due.push_back(first + step * static_cast<int64_t>(i));
  return due;
}

class AdapterModel : public ::testing::TestWithParam<Case> {};

TEST_P(AdapterModel, HandsOverByPacketOrTimer) {
  const Case &c = GetParam();
  AdapterTimer adapter(c.latency, 0, c.frame);
  for (size_t i = 0; i < c.due.size(); ++i) {
    bool event = false;
    for (size_t e : c.events) event = event || e == i;
    adapter.Arrive(c.due[i], event);
  }
  size_t got = 0;
  for (const auto &step : c.expected) {
    got += adapter.HandOverUntil(step.first);
    EXPECT_EQ(got, step.second) << "at " << step.first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterModel,
    ::testing::Values(
        // No adapter: each byte as it is due.
        Case{"NoTimer", 0, {5, 7}, {{4, 0}, {5, 1}, {6, 1}, {7, 2}}},
        // A byte waits for the tick at 16; one due on a tick goes with it.
        Case{"WaitsForTheTick", 16, {3, 16, 17}, {{15, 0}, {16, 2}, {31, 2}, {32, 3}}},
        // Empty packets at 16, 32, 48 keep the grid: a byte due at 50 goes at 64.
        Case{"EmptyPacketsKeepTheGrid", 16, {50}, {{63, 0}, {64, 1}}},
        // 62 due before the tick go at once; the rest wait a whole timer from then.
        Case{"FullPacketRestartsTheTimer", 100, Spaced(1, 1, 70),
             {{61, 0}, {62, 62}, {161, 62}, {162, 70}}},
        // More than a packet due at once: full packets go at once, the last
        // part waits for the timer.
        Case{"ManyDueAtOnceGoInFullPackets", 10, Spaced(1, 0, 130),
             {{0, 0}, {1, 124}, {10, 124}, {11, 130}}},
        // With an event character: a packet holding it goes at the first
        // frame start at or after the byte is due, when that comes before
        // the timer.
        Case{"EventGoesAtTheNextFrame", 16, {3}, {{9, 0}, {10, 1}}, 10, {0}},
        Case{"EventDueOnAFrameGoesThen", 16, {10}, {{9, 0}, {10, 1}}, 10, {0}},
        // The bytes before it go with it; the timer restarts from that packet.
        Case{"EventCarriesTheBytesBeforeIt", 16, {2, 5, 12}, {{9, 0}, {10, 2}, {25, 2}, {26, 3}}, 10, {1}},
        Case{"TimerBeforeTheFrameWins", 4, {3}, {{3, 0}, {4, 1}}, 10, {0}},
        Case{"OrdinaryByteWaitsForTheTimer", 16, {3}, {{15, 0}, {16, 1}}, 10, {}},
        Case{"NoFramesNoEarlyPacket", 16, {3}, {{15, 0}, {16, 1}}, 0, {0}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
