// How a read of many bytes waits for them: the line carries at most so many
// bytes a second, so once the first has come the rest cannot all be there
// before a known time. Sleeping until then and reading once costs a wake-up
// or two per reply instead of one per byte or two.
//
// The rate set on the port is only a guess of the line's real speed: a
// pseudo-terminal or a USB CDC device carries bytes faster than any rate it
// is set to. A reply that comes sooner after its command than the rate
// allows raises the pace at once (the writing stage teaches it before the
// first row is read back); until a nap has shown the line no faster than
// assumed, each nap is short (a probe), and a line found faster is timed by
// what it carried; and a nap that found even the byte after the ones it
// waited for shows the pace too slow. Portable arithmetic; the backend
// sleeps.
#pragma once

#include <cstdint>

struct ReadPace {
  double bytesPerSecond = 960;  // what the line is taken to carry
  bool settled = false;         // a nap found it no faster than that
  double lateNs = 0;            // how late naps have been ending, smoothed
};

// Ten bits a byte on the wire: start, eight data, stop.
ReadPace PaceForBaud(uint32_t baud);

// How long to sleep, in nanoseconds, before looking for the `remaining` bytes
// a read still wants (at most `leftNs`, the time to the read's deadline). The
// read's first look found its first bytes `sinceFirstNs` ago, and
// `afterFirst` more are wanted after those: timed from there, not from now,
// as bytes handed over in packets come late. The nap ends just before the
// last of them can have crossed the line, earlier by as much as naps have
// been ending late (a busy host). 0: not worth a sleep, wait for the next
// byte to come instead.
int64_t NapBeforeLooking(const ReadPace &pace, uint32_t remaining, uint32_t afterFirst,
                         int64_t sinceFirstNs, int64_t leftNs);

// The first bytes of a reply came `elapsedNs` after the command before it
// began to be written: `crossed` bytes (the command's and the reply's so
// far) went over the line in that time, or less. More than the rate allows
// shows a line that is faster, and gives a floor of its speed at no cost.
void NoteReply(ReadPace *pace, int64_t elapsedNs, uint32_t crossed);

// What a nap planned for `plannedNs` that lasted `sleptNs` saw while
// `remaining` bytes were wanted: `arrived` bytes came in the meantime, and
// `afterFirst` bytes in all since the read's first look `sinceFirstNs` ago.
void NoteNap(ReadPace *pace, int64_t plannedNs, int64_t sleptNs, uint32_t remaining,
             uint32_t arrived, uint32_t afterFirst, int64_t sinceFirstNs);
