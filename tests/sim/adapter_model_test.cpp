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
  AdapterTimer adapter(c.latency, 0);
  for (int64_t d : c.due) adapter.Arrive(d);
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
             {{0, 0}, {1, 124}, {10, 124}, {11, 130}}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// With an event character: a packet holding it goes at the first frame
// start at or after the byte is due, when that comes before the timer.
struct EventCase {
  const char *name;
  int64_t latency;
  int64_t frame;
  std::vector<std::pair<int64_t, bool>> due;  // (due, is the event character)
  std::vector<std::pair<int64_t, size_t>> expected;
};

void PrintTo(const EventCase &c, std::ostream *os) { *os << c.name; }

class AdapterEventCharacter : public ::testing::TestWithParam<EventCase> {};

TEST_P(AdapterEventCharacter, SendsItsPacketAtTheNextFrame) {
  const EventCase &c = GetParam();
  AdapterTimer adapter(c.latency, 0, c.frame);
  for (const auto &d : c.due) adapter.Arrive(d.first, d.second);
  size_t got = 0;
  for (const auto &step : c.expected) {
    got += adapter.HandOverUntil(step.first);
    EXPECT_EQ(got, step.second) << "at " << step.first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterEventCharacter,
    ::testing::Values(
        EventCase{"GoesAtTheNextFrame", 16, 10, {{3, true}}, {{9, 0}, {10, 1}}},
        EventCase{"DueOnAFrameGoesThen", 16, 10, {{10, true}}, {{9, 0}, {10, 1}}},
        // The bytes before it go with it; the timer restarts from that packet.
        EventCase{"CarriesTheBytesBeforeIt", 16, 10, {{2, false}, {5, true}, {12, false}},
                  {{9, 0}, {10, 2}, {25, 2}, {26, 3}}},
        EventCase{"TheTimerFirstWins", 4, 10, {{3, true}}, {{3, 0}, {4, 1}}},
        EventCase{"AnOrdinaryByteWaitsForTheTimer", 16, 10, {{3, false}}, {{15, 0}, {16, 1}}},
        EventCase{"NoFramesNoEarlyPacket", 16, 0, {{3, true}}, {{15, 0}, {16, 1}}}),
    [](const ::testing::TestParamInfo<EventCase> &info) { return std::string(info.param.name); });

}  // namespace
