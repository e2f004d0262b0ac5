// How a read of many bytes waits for them: the line carries at most so many
// bytes a second, so once the first has come the rest cannot all be there
// before a known time. Sleeping until then and reading once costs a wake-up
// or two per reply instead of one per byte or two.
//
// The rate set on the port is only a guess of the line's real speed: a
// pseudo-terminal or a USB CDC device carries bytes faster than any rate it
// is set to. So until a nap has shown the line no faster than assumed, each
// nap is short (a probe), and a line found faster is timed by what it
// carried instead. Portable arithmetic; the backend does the sleeping.
#pragma once

#include <cstdint>

struct ReadPace {
  double bytesPerSecond = 960;  // what the line is taken to carry
  bool settled = false;         // a nap found it no faster than that
};

// Ten bits a byte on the wire: start, eight data, stop.
ReadPace PaceForBaud(uint32_t baud);

// How long to sleep, in nanoseconds, before looking for the `remaining` bytes
// a read still wants (at most `leftNs`, the time to the read's deadline):
// until they and one more can have crossed the line, as the next read
// usually wants the byte after them (a row's acknowledgement). 0: not worth
// a sleep, wait for the next byte to come instead.
int64_t NapBeforeLooking(const ReadPace &pace, uint32_t remaining, int64_t leftNs);

// What a nap of `sleptNs` saw while `remaining` bytes were wanted: `arrived`
// bytes came in the meantime.
void NoteNap(ReadPace *pace, int64_t sleptNs, uint32_t remaining, uint32_t arrived);
