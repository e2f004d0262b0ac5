// The receive side of a USB-serial adapter: bytes from the board reach the
// host only in USB packets, sent when 62 bytes are buffered or when the
// latency timer runs out. The timer restarts after every packet, empty ones
// included. With an event character set, a packet holding it goes at the
// next USB frame instead. Times are plain integers in whatever unit the host
// keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// The payload of one full-speed USB packet from an FTDI chip.
constexpr size_t kAdapterPacketBytes = 62;

class AdapterTimer {
 public:
  // latency 0: no adapter delay, each byte is handed over as it is due.
  // frame: the length of a USB frame (frames start at 0, frame, 2 frame, ...);
  // 0: no event character is ever seen.
  explicit AdapterTimer(int64_t latency = 0, int64_t start = 0, int64_t frame = 0);

  // Timer changes take effect from the last packet on.
  void SetLatency(int64_t latency);
  int64_t Latency() const;

  // A byte from the board has crossed the wire at `due` (never earlier than
  // the byte before it); `event`: it is the event character the host set.
  void Arrive(int64_t due, bool event = false);

  // Moves every packet sent by `now` to the host; returns how many bytes
  // they held.
  size_t HandOverUntil(int64_t now);

  // When the next packet holding at least one byte goes out; false when no
  // byte is waiting.
  bool NextHandOver(int64_t *when) const;

  // The adapter's buffer emptied (a reset or purge); the timer runs on.
  void Clear();

 private:
  struct Due {
    int64_t at;
    bool event;
  };
  // The next packet from lastRelease_ on: its time and how many bytes it takes.
  void NextPacket(int64_t *when, size_t *count) const;
  // The first frame start at or after `t`.
  int64_t NextFrame(int64_t t) const;

  int64_t latency_;
  int64_t lastRelease_;
  int64_t frame_;
  std::deque<Due> due_;
};
