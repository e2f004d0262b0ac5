// Boards behind pseudo-terminals: the master side belongs to the board, the
// slave path is the port the tool opens.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/adapter_model.h"
#include "sim/board.h"

using SimClock = std::chrono::steady_clock;

struct TimedByte {
  uint8_t byte;
  SimClock::time_point due;  // when the byte has crossed the simulated wire
};

struct PtyLink {
  std::unique_ptr<Board> board;
  std::string path;  // the slave, handed to the tool
  int master = -1;
  // Our own slave descriptor: while it is open the master never reads EIO,
  // so the tool may close and reopen the port freely.
  int slave = -1;
  std::deque<TimedByte> toBoard;
  std::deque<TimedByte> toTool;
  // The adapter in front of the board (nanoseconds of SimClock): it decides
  // when the bytes of toTool reach the tool. A pty cannot take the tool's
  // low-latency request, so the timer stays as the board's latency= set it.
  AdapterTimer adapter;
  size_t handedOver = 0;  // the first bytes of toTool the adapter has let go
  SimClock::time_point inWireFree{};
  SimClock::time_point outWireFree{};
  bool outBlocked = false;  // the tool's input queue is full; wait for POLLOUT
  SimClock::time_point lastTraffic{};     // a byte last moved either way
  SimClock::time_point nextStaleCheck{};  // when to look for a stale exclusive flag
};

// Opens a pty in raw mode for a board. False with the reason in *why.
bool OpenPtyLink(const BoardConfig &config, PtyLink *link, std::string *why);

// Drops the line as an unplugged cable would: the tool's side sees a hang-up.
void HangUpPtyLink(PtyLink *link);

class PtyServer {
 public:
  // baud 0 serves at full speed; otherwise each direction carries baud/10
  // bytes a second.
  PtyServer(std::vector<PtyLink> *links, uint32_t baud);

  // Serves until a byte is readable on wakeFd (left unread), or until the
  // deadline when one is given. Bytes due at the return stay queued.
  void ServeUntil(int wakeFd, const SimClock::time_point *deadline);

  // After the tool has gone: feeds everything still in flight without pacing
  // and stops once the lines have been quiet for a short while.
  void Drain();

  // From here on every board notes its events and each goes to fd as
  // "board K EVENT" (K from 1; see Board::NoteEvents); -1: none.
  void SendEventsTo(int fd);

 private:
  void ReadFromTool(PtyLink *link, SimClock::time_point now);
  void DeliverDue(PtyLink *link, SimClock::time_point now, bool all);
  void WriteDue(PtyLink *link, SimClock::time_point now);
  SimClock::duration ByteTime() const;
  // Clears an exclusive flag left by a tool that died without closing the
  // port, once the line has been idle a second and no tool holds the port.
  void ReleaseStaleExclusive(PtyLink *link, SimClock::time_point now, bool *recheck,
                             SimClock::time_point *when);

  std::vector<PtyLink> *links_;
  uint32_t baud_;
  bool pacing_;
  int eventFd_ = -1;
};
