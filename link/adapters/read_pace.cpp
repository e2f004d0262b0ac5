#include "link/adapters/read_pace.h"

#include <algorithm>

namespace {

constexpr double kNsPerSecond = 1e9;
// Below this a sleep saves nothing over waiting for the next byte.
constexpr int64_t kShortestNapNs = 200000;
// A nap ends this much before the last byte is due, so a late wake-up never
// holds back a byte that came on time: the wait for the last ones is poll's.
constexpr double kEarlyNs = 500000;
// How late a nap's wake-up may count, and how fast the lateness is learned.
constexpr double kLatestNs = 2000000;
constexpr double kLateWeight = 0.25;
// A probe lasts as long as this many bytes at the assumed rate: long enough
// that a USB adapter's packet (62 bytes) arriving in one piece does not look
// like a faster line.
constexpr double kProbeBytes = 64;
// More than the rate allows by this much: the line is faster than assumed.
// One USB packet of slack, as an adapter hands bytes over in packets.
constexpr double kBurstBytes = 64;
// A rate learned from a nap or a reply is taken this much faster than measured.
constexpr double kFastSide = 1.1;
// A reply this much sooner than the rate allows shows a faster line.
constexpr double kClearlyFaster = 1.05;

}  // namespace

ReadPace PaceForBaud(uint32_t baud) {
  ReadPace pace;
  if (baud > 0) pace.bytesPerSecond = baud / 10.0;
  return pace;
}

int64_t NapBeforeLooking(const ReadPace &pace, uint32_t remaining, uint32_t afterFirst,
                         int64_t sinceFirstNs, int64_t leftNs) {
  const double byteNs = kNsPerSecond / pace.bytesPerSecond;
  double ns = afterFirst * byteNs - sinceFirstNs - kEarlyNs - pace.lateNs;
  if (!pace.settled && remaining > kProbeBytes) ns = kProbeBytes * byteNs;
  if (ns > static_cast<double>(leftNs)) ns = static_cast<double>(leftNs);
  if (ns < kShortestNapNs) return 0;
  return static_cast<int64_t>(ns);
}

void NoteReply(ReadPace *pace, int64_t elapsedNs, uint32_t crossed) {
  if (elapsedNs <= 0 || crossed == 0) return;
  const double floor = crossed * kNsPerSecond / elapsedNs;
  // A few per cent over is a clock's rounding, not a faster line.
  if (floor <= pace->bytesPerSecond * kClearlyFaster) return;
  // Taken a little fast, as for a nap: the time included the board's turn.
  pace->bytesPerSecond = floor * kFastSide;
  pace->settled = false;
}

void NoteNap(ReadPace *pace, int64_t plannedNs, int64_t sleptNs, uint32_t remaining,
             uint32_t arrived, uint32_t afterFirst, int64_t sinceFirstNs) {
  if (sleptNs <= 0) return;
  const double late = std::min<double>(std::max<int64_t>(sleptNs - plannedNs, 0), kLatestNs);
  pace->lateNs += (late - pace->lateNs) * kLateWeight;
  // Even the byte after the ones wanted came: the nap ended late. What came
  // since the first look took the line no longer than that, a floor of its
  // speed however late the host woke the nap, settled or not. (Only then: a
  // USB packet arriving whole inside a short nap would look far faster.)
  if (arrived > remaining && sinceFirstNs > 0) {
    const double floor = afterFirst * kNsPerSecond / sinceFirstNs;
    if (floor > pace->bytesPerSecond) pace->bytesPerSecond = floor;
  }
  if (pace->settled) return;
  const double seconds = sleptNs / kNsPerSecond;
  const double allowed = seconds * pace->bytesPerSecond + kBurstBytes;
  if (arrived > allowed) {
    // Far faster than assumed. Bytes still coming when the nap ended time
    // the line to within a burst or so: taken a little fast, as a nap that
    // ends early costs a look and one that ends late costs time. The next
    // nap probes again.
    const double carried = arrived / seconds;
    if (arrived < remaining) pace->bytesPerSecond = std::max(pace->bytesPerSecond, carried * kFastSide);
    return;
  }
  // Settled only by a nap that could have shown a faster line.
  if (remaining > allowed) pace->settled = true;
}
