// The arithmetic of a read's naps, on a line simulated here: what arrives in
// a nap is what the line carries at its real rate.
#include "link/adapters/read_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int64_t kSecond = 1000000000;

TEST(ReadPace, NapsUntilJustBeforeTheRestCanHaveComeWithinTheDeadline) {
  ReadPace settled = PaceForBaud(115200);
  settled.settled = true;
  const ReadPace fresh = PaceForBaud(115200);
  struct Case {
    const char *name;
    const ReadPace &pace;
    uint32_t remaining, afterFirst;
    int64_t sinceFirstNs, leftNs;
    int64_t napNs;
  };
  const Case cases[] = {
      // 11520 bytes a second: 86806 ns a byte, the nap ending 0.5 ms early.
      {"settled: the rest of a row", settled, 255, 255, 0, 5 * kSecond, 21635417},
      {"timed from the first look, not from now", settled, 100, 255, 15000000, 5 * kSecond,
       6635417},
      {"not settled: a probe of 64 bytes", fresh, 255, 255, 0, 5 * kSecond, 5555556},
      {"not settled, fewer than a probe", fresh, 9, 9, 0, 5 * kSecond, 281250},
      {"the deadline comes first", settled, 255, 255, 0, 10000000, 10000000},
      {"eight bytes: not worth a nap", settled, 8, 8, 0, 5 * kSecond, 0},
      {"the bytes are due already", settled, 10, 255, 30000000, 5 * kSecond, 0},
      {"the deadline has passed", settled, 255, 255, 0, -5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(NapBeforeLooking(c.pace, c.remaining, c.afterFirst, c.sinceFirstNs, c.leftNs),
                c.napNs, 1);
  }
}

// What a nap saw moves the pace only one way. A nap that found even the byte
// after the ones it waited for ended late, settled or not: what came since
// the first look is a floor of the line's speed. A line seen carrying far
// more than the rate allows (beyond one USB packet's slack) is timed by what
// it carried, a little fast; one that kept to the rate settles it, but only
// when the nap could have shown otherwise.
TEST(ReadPace, ANapThatSawMoreThanThePaceAllowsSpeedsItUp) {
  struct Case {
    const char *name;
    bool settled;  // before the nap
    uint32_t remaining, arrived, afterFirst;
    int64_t sinceFirstNs;
    double bytesPerSecond;
    bool settledAfter;
  };
  // 9600 baud, a 10 ms nap: 9.6 bytes by the rate, 73.6 with the slack.
  const Case cases[] = {
      {"kept to the rate", false, 255, 9, 9, 10000000, 960, true},
      {"one packet at once", false, 255, 62, 62, 10000000, 960, true},
      {"far faster, still coming", false, 255, 115, 115, 10000000, 11500 * 1.1, false},
      {"far faster, all there and the next", false, 100, 101, 101, 10000000, 10100, false},
      {"nothing came", false, 255, 0, 0, 10000000, 960, true},
      {"too few wanted to tell", false, 50, 10, 10, 10000000, 960, false},
      {"settled, on time", true, 9, 9, 240, 250000000, 960, true},
      {"settled, the next byte too: late", true, 9, 10, 241, 240000000, 1004, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReadPace pace = PaceForBaud(9600);
    pace.settled = c.settled;
    NoteNap(&pace, 10000000, 10000000, c.remaining, c.arrived, c.afterFirst, c.sinceFirstNs);
    EXPECT_NEAR(pace.bytesPerSecond, c.bytesPerSecond, 0.5);
    EXPECT_EQ(pace.settled, c.settledAfter);
  }
}

// A reply that came sooner after its command than the rate allows is a floor
// of the line's speed: it raises the pace, a little fast, and unsettles it;
// it never lowers it.
TEST(ReadPace, AReplySoonerThanTheRateAllowsRaisesThePace) {
  struct Case {
    const char *name;
    int64_t elapsedNs;
    uint32_t crossed;
    double bytesPerSecond;
  };
  // Set to 9600: 960 bytes a second. A written row and its ACK, 257 bytes.
  const Case cases[] = {
      {"a row and its ACK at 115200", 257 * kSecond / 11520, 257, 11520 * 1.1},
      {"as slow as the rate", 257 * kSecond / 960, 257, 960},
      {"slower than the rate (the board took its time)", kSecond, 257, 960},
      {"nothing measured", 0, 257, 960},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReadPace pace = PaceForBaud(9600);
    pace.settled = true;
    NoteReply(&pace, c.elapsedNs, c.crossed);
    EXPECT_NEAR(pace.bytesPerSecond, c.bytesPerSecond, 1);
    EXPECT_EQ(pace.settled, c.bytesPerSecond == 960);
  }
}

// A busy host wakes naps late: later naps are planned that much earlier (at
// most 2 ms), and a late nap that found even the next byte only shows the
// line no slower than the pace, so the pace stays.
TEST(ReadPace, NapsEndEarlierOnAHostThatWakesThemLate) {
  for (int64_t lateNs : {int64_t{1000000}, int64_t{10000000}}) {
    SCOPED_TRACE(lateNs);
    ReadPace pace = PaceForBaud(115200);
    pace.settled = true;
    const int64_t onTime = NapBeforeLooking(pace, 255, 255, 0, 5 * kSecond);
    for (int i = 0; i < 30; ++i) {
      // Woken late, the nap finds the whole row and the byte after it.
      const int64_t nap = NapBeforeLooking(pace, 255, 255, 0, 5 * kSecond);
      NoteNap(&pace, nap, nap + lateNs, 255, 256, 256, 256 * kSecond / 11520 + lateNs);
    }
    EXPECT_TRUE(pace.settled);
    EXPECT_NEAR(pace.bytesPerSecond, 11520, 0.5);
    EXPECT_NEAR(onTime - NapBeforeLooking(pace, 255, 255, 0, 5 * kSecond),
                std::min<int64_t>(lateNs, 2000000), 20000);
  }
}

// A port set to 9600 whose line runs at 115200 (a pseudo-terminal, a USB CDC
// device): within a few rows the naps end when the row can be there, not
// twelve times later, and the pace settles.
TEST(ReadPace, ALineFasterThanItsRateIsLearnedWithinAFewRows) {
  const double real = 11520;  // bytes a second
  ReadPace pace = PaceForBaud(9600);
  int rows = 0;
  for (; rows < 10 && !pace.settled; ++rows) {
    const uint32_t remaining = 255;  // the first byte came with the wake-up
    const int64_t nap = NapBeforeLooking(pace, remaining, remaining, 0, 5 * kSecond);
    ASSERT_GT(nap, 0);
    const uint32_t arrived =
        static_cast<uint32_t>(std::min<double>(remaining + 1, nap * real / kSecond));
    NoteNap(&pace, nap, nap, remaining, arrived, arrived, nap);
  }
  EXPECT_TRUE(pace.settled);
  EXPECT_LE(rows, 4);
  // Never slower than the line, so a nap never ends after the row is there.
  EXPECT_GE(pace.bytesPerSecond, real);
  EXPECT_LE(pace.bytesPerSecond, real * 1.2);
}

// A line of a virtual clock that carries `bytesPerSecond` and hands each
// reply over in bursts of `burst` bytes, each once its last byte has crossed
// (as a USB adapter's packets, or hexflash-sim's bursts of 2 ms). Read() reads
// as the serial backend does: a look takes what has come (the first waits
// for it), the reply's first bytes tell NoteReply how soon they came after
// the command, and between looks the read naps as NapBeforeLooking says and
// tells NoteNap what came meanwhile.
class VirtualLine {
 public:
  VirtualLine(double bytesPerSecond, uint32_t burst)
      : byteNs_(kSecond / bytesPerSecond), burst_(burst) {}

  struct Taken {
    int looks;       // wake-ups that read something
    int naps;        // sleeps between them
    int64_t lateNs;  // from the moment the reply was all there to the read's end
  };
  // `sent` bytes written, then a reply of `want` bytes read at once.
  Taken Read(ReadPace *pace, uint32_t sent, uint32_t want) {
    const int64_t sentAt = now_;
    // When the burst holding byte `k` (from 1) of the reply is handed over.
    const auto handedOver = [&](uint32_t k) {
      const uint32_t last = std::min(want, (k + burst_ - 1) / burst_ * burst_);
      return sentAt + static_cast<int64_t>(std::ceil((sent + last) * byteNs_));
    };
    const auto come = [&] {
      uint32_t n = 0;
      while (n < want && handedOver(n + 1) <= now_) ++n;
      return n;
    };
    Taken taken = {0, 0, 0};
    uint32_t got = 0, firstCount = 0;
    int64_t firstNs = 0;
    while (got < want) {
      now_ = std::max(now_, handedOver(got + 1));  // poll wakes for the next burst
      const uint32_t n = come() - got;
      ++taken.looks;
      if (got == 0) {
        firstNs = now_;
        firstCount = n;
        if (sent > 0) NoteReply(pace, firstNs - sentAt, sent + firstCount);
      }
      got += n;
      if (got == want) break;
      const uint32_t remaining = want - got;
      const int64_t nap =
          NapBeforeLooking(*pace, remaining, want - firstCount, now_ - firstNs, 5 * kSecond);
      if (nap <= 0) continue;
      ++taken.naps;
      now_ += nap;
      const uint32_t arrived = come() - got;
      NoteNap(pace, nap, nap, remaining, arrived, want - firstCount - remaining + arrived,
              now_ - firstNs);
    }
    taken.lateNs = now_ - handedOver(want);
    return taken;
  }
  // The board's turn, or the tool's between commands.
  void Pass(int64_t ns) { now_ += ns; }

 private:
  const double byteNs_;
  const uint32_t burst_;
  int64_t now_ = 0;
};

// A port set to 9600 on a line that runs at 115200 (a pseudo-terminal, a USB
// CDC device): the write stage's rows and their ACKs show the real speed, so
// the first row read back comes in a few looks (its first bytes, a probe,
// the rest, its last bursts), and the read ends with the burst that brings
// its last byte, not a nap at 9600 later; the rows after it need no probe.
TEST(ReadPace, TheWriteStageTeachesTheLineBeforeTheFirstRowIsReadBack) {
  ReadPace pace = PaceForBaud(9600);
  VirtualLine line(11520, 23);
  // Nine rows written: a header of 5 bytes and its ACK, 256 bytes and their ACK.
  for (int row = 0; row < 9; ++row) {
    line.Read(&pace, 5, 1);
    line.Read(&pace, 256, 1);
    line.Pass(100000);
  }
  EXPECT_GE(pace.bytesPerSecond, 11520);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE("row read back " + std::to_string(row));
    const VirtualLine::Taken taken = line.Read(&pace, 5, 256);
    line.Read(&pace, 0, 1);  // its ACK
    line.Pass(100000);
    EXPECT_EQ(taken.lateNs, 0);
    EXPECT_LE(taken.naps, row == 0 ? 2 : 1);
    // The pace is taken a little fast: its last bursts cost a look each.
    EXPECT_LE(taken.looks, 6);
  }
}

}  // namespace
