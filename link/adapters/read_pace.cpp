#include "link/adapters/read_pace.h"

namespace {

constexpr double kNsPerSecond = 1e9;
// Below this a sleep saves nothing over waiting for the next byte.
constexpr int64_t kShortestNapNs = 200000;
// A probe lasts as long as this many bytes at the assumed rate: long enough
// that a USB adapter's packet (62 bytes) arriving in one piece does not look
// like a faster line.
constexpr double kProbeBytes = 64;
// More than the rate allows by this much: the line is faster than assumed.
// One USB packet of slack, as an adapter hands bytes over in packets.
constexpr double kBurstBytes = 64;

}  // namespace

ReadPace PaceForBaud(uint32_t baud) {
  ReadPace pace;
  if (baud > 0) pace.bytesPerSecond = baud / 10.0;
  return pace;
}

int64_t NapBeforeLooking(const ReadPace &pace, uint32_t remaining, int64_t leftNs) {
  double bytes = remaining + 1.0;
  if (!pace.settled && bytes > kProbeBytes) bytes = kProbeBytes;
  double ns = bytes * kNsPerSecond / pace.bytesPerSecond;
  if (ns > static_cast<double>(leftNs)) ns = static_cast<double>(leftNs);
  if (ns < kShortestNapNs) return 0;
  return static_cast<int64_t>(ns);
}

void NoteNap(ReadPace *pace, int64_t sleptNs, uint32_t remaining, uint32_t arrived) {
  if (pace->settled || sleptNs <= 0) return;
  const double seconds = sleptNs / kNsPerSecond;
  const double allowed = seconds * pace->bytesPerSecond + kBurstBytes;
  if (arrived > allowed) {
    // Faster than assumed; what it carried is a floor of its real speed
    // (the bytes may have ended before the nap did), so probe again.
    pace->bytesPerSecond = arrived / seconds;
    return;
  }
  // Settled only by a nap that could have shown a faster line.
  if (remaining > allowed) pace->settled = true;
}
