#include "sim/pty_host_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/event_file_posix.h"
#include "sim/pty_exclusive_posix.h"

namespace {

// After the tool has exited, bytes it wrote last (the run command) may still
// be on their way through the pty; this much silence means none are left.
constexpr int kDrainQuietMs = 50;
// Idle this long with nobody holding the port: the last tool is gone.
constexpr std::chrono::seconds kStaleAfter(1);
// Bytes back to back on the line are moved in bursts of at most this span,
// each when its last byte is due: never early, a reply's last byte on time,
// and one wake-up per burst instead of one per byte.
constexpr std::chrono::milliseconds kBurstSpan(2);

bool SetRaw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool Fail(std::string *why, const char *what) {
  *why = std::string(what) + ": " + std::strerror(errno);
  return false;
}

int64_t Nanoseconds(SimClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

SimClock::time_point FromNanoseconds(int64_t ns) {
  return SimClock::time_point(
      std::chrono::duration_cast<SimClock::duration>(std::chrono::nanoseconds(ns)));
}

// When the burst starting at queue[from] is due whole: the due time of its
// last byte within kBurstSpan of the first.
SimClock::time_point BurstDue(const std::deque<TimedByte> &queue, size_t from) {
  const SimClock::time_point last = queue[from].due + kBurstSpan;
  SimClock::time_point due = queue[from].due;
  for (size_t i = from; i < queue.size() && queue[i].due <= last; ++i) due = queue[i].due;
  return due;
}

timespec ToTimespec(SimClock::duration d) {
  if (d < SimClock::duration::zero()) d = SimClock::duration::zero();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

}  // namespace

bool OpenPtyLink(const BoardConfig &config, PtyLink *link, std::string *why) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return Fail(why, "posix_openpt");
  if (fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    Fail(why, "pty set-up");
    close(master);
    return false;
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    Fail(why, "ptsname");
    close(master);
    return false;
  }
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave < 0) {
    Fail(why, name);
    close(master);
    return false;
  }
  // Raw before the tool can open the port: no echo, no line editing, 8 bits.
  if (!SetRaw(master) || fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
    Fail(why, "pty raw mode");
    close(slave);
    close(master);
    return false;
  }
  link->board.reset(new Board(config));
  link->adapter = AdapterTimer(static_cast<int64_t>(config.latencyMs) * 1000000,
                               Nanoseconds(SimClock::now()));
  link->handedOver = 0;
  link->path = name;
  link->master = master;
  link->slave = slave;
  return true;
}

void HangUpPtyLink(PtyLink *link) {
  if (link->master >= 0) close(link->master);
  if (link->slave >= 0) close(link->slave);
  link->master = -1;
  link->slave = -1;
  link->toBoard.clear();
  link->toTool.clear();
  link->adapter.Clear();
  link->handedOver = 0;
}

PtyServer::PtyServer(std::vector<PtyLink> *links, uint32_t baud)
    : links_(links), baud_(baud), pacing_(baud != 0) {}

SimClock::duration PtyServer::ByteTime() const {
  // Ten bits a byte on the wire: start, eight data, stop.
  return std::chrono::duration_cast<SimClock::duration>(std::chrono::nanoseconds(10000000000LL) /
                                                        baud_);
}

void PtyServer::ReadFromTool(PtyLink *link, SimClock::time_point now) {
  uint8_t buffer[4096];
  ssize_t got = read(link->master, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    // Cannot happen while our slave descriptor is open; never spin on it.
    HangUpPtyLink(link);
    return;
  }
  link->lastTraffic = now;
  for (ssize_t i = 0; i < got; ++i) {
    SimClock::time_point due = now;
    if (pacing_) {
      due = std::max(link->inWireFree, now) + ByteTime();
      link->inWireFree = due;
    }
    link->toBoard.push_back({buffer[i], due});
  }
}

void PtyServer::DeliverDue(PtyLink *link, SimClock::time_point now, bool all) {
  std::vector<uint8_t> answers;
  while (!link->toBoard.empty() && (all || link->toBoard.front().due <= now)) {
    TimedByte in = link->toBoard.front();
    link->toBoard.pop_front();
    answers.clear();
    link->board->Receive(&in.byte, 1, &answers);
    if (eventFd_ >= 0) {
      const std::string board = "board " + std::to_string(link - links_->data() + 1) + " ";
      for (const std::string &event : link->board->TakeEvents()) AppendEvent(eventFd_, board + event);
    }
    for (uint8_t b : answers) {
      SimClock::time_point due = now;
      if (pacing_) {
        due = std::max(link->outWireFree, in.due) + ByteTime();
        link->outWireFree = due;
      }
      link->toTool.push_back({b, due});
      link->adapter.Arrive(Nanoseconds(due));
    }
    if (link->board->HungUp()) return;
  }
}

void PtyServer::WriteDue(PtyLink *link, SimClock::time_point now) {
  link->handedOver += link->adapter.HandOverUntil(Nanoseconds(now));
  if (link->outBlocked || link->handedOver == 0) return;
  std::vector<uint8_t> ready;
  for (size_t i = 0; i < link->handedOver; ++i) ready.push_back(link->toTool[i].byte);
  ssize_t put = write(link->master, ready.data(), ready.size());
  if (put < 0) {
    if (errno == EAGAIN) link->outBlocked = true;
    return;
  }
  link->toTool.erase(link->toTool.begin(), link->toTool.begin() + put);
  link->handedOver -= static_cast<size_t>(put);
  link->lastTraffic = now;
}

void PtyServer::ReleaseStaleExclusive(PtyLink *link, SimClock::time_point now, bool *recheck,
                                      SimClock::time_point *when) {
  // Looked at no more than once a second: with many boards a look on every
  // turn would be most of the simulator's system calls.
  if (now >= link->nextStaleCheck && !TtyIsExclusive(link->slave)) {
    link->nextStaleCheck = now + kStaleAfter;
  } else if (now >= link->nextStaleCheck) {
    if (now - link->lastTraffic < kStaleAfter) {
      link->nextStaleCheck = link->lastTraffic + kStaleAfter;
    } else if (!FileIsLocked(link->slave)) {
      ClearTtyExclusive(link->slave);
      return;
    } else {
      link->nextStaleCheck = now + kStaleAfter;  // a tool holds it: look again later
    }
  }
  *recheck = true;
  *when = link->nextStaleCheck;
}

void PtyServer::ServeUntil(int wakeFd, const SimClock::time_point *deadline) {
  for (;;) {
    SimClock::time_point now = SimClock::now();
    bool haveDue = false;
    SimClock::time_point nextDue{};
    auto consider = [&](SimClock::time_point t) {
      if (!haveDue || t < nextDue) nextDue = t;
      haveDue = true;
    };
    for (PtyLink &link : *links_) {
      if (link.master < 0) continue;
      DeliverDue(&link, now, false);
      if (link.board->HungUp()) {
        HangUpPtyLink(&link);
        continue;
      }
      WriteDue(&link, now);
      bool recheck = false;
      SimClock::time_point when{};
      ReleaseStaleExclusive(&link, now, &recheck, &when);
      if (recheck) consider(when);
      if (!link.toBoard.empty()) consider(BurstDue(link.toBoard, 0));
      int64_t next = 0;
      if (link.handedOver > 0 && !link.outBlocked) {
        consider(now);  // the tool took part of it; the rest goes on the next turn
      } else if (link.adapter.Latency() <= 0 && link.handedOver < link.toTool.size()) {
        // No adapter timer: each byte may go once due, so a burst at a time.
        consider(BurstDue(link.toTool, link.handedOver));
      } else if (link.adapter.NextHandOver(&next)) {
        consider(FromNanoseconds(next));
      }
    }
    if (deadline != nullptr) {
      if (now >= *deadline) return;
      consider(*deadline);
    }
    // A tool may set the exclusive flag and die without sending a byte (in
    // its pause after the reset): nothing on the line would ever wake us to
    // clear it, so look at least once a second whatever else is pending.
    consider(now + kStaleAfter);

    std::vector<pollfd> fds;
    fds.push_back({wakeFd, POLLIN, 0});
    std::vector<PtyLink *> polled;
    for (PtyLink &link : *links_) {
      if (link.master < 0) continue;
      short events = POLLIN;
      if (link.outBlocked) events |= POLLOUT;
      fds.push_back({link.master, events, 0});
      polled.push_back(&link);
    }
    timespec wait = ToTimespec(nextDue - now);
    int ready = ppoll(fds.data(), fds.size(), haveDue ? &wait : nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    now = SimClock::now();
    for (size_t i = 0; i < polled.size(); ++i) {
      short got = fds[i + 1].revents;
      if (got & POLLOUT) polled[i]->outBlocked = false;
      if (got & (POLLIN | POLLHUP | POLLERR)) ReadFromTool(polled[i], now);
    }
  }
}

void PtyServer::SendEventsTo(int fd) {
  eventFd_ = fd;
  if (fd < 0) return;
  for (PtyLink &link : *links_) link.board->NoteEvents();
}

void PtyServer::Drain() {
  pacing_ = false;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<PtyLink *> polled;
    for (PtyLink &link : *links_) {
      if (link.master < 0) continue;
      DeliverDue(&link, SimClock::now(), true);
      link.toTool.clear();  // nobody is left to read the answers
      link.adapter.Clear();
      link.handedOver = 0;
      if (link.board->HungUp()) {
        HangUpPtyLink(&link);
        continue;
      }
      fds.push_back({link.master, POLLIN, 0});
      polled.push_back(&link);
    }
    if (fds.empty()) return;
    int ready = poll(fds.data(), fds.size(), kDrainQuietMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    for (size_t i = 0; i < polled.size(); ++i) {
      if (fds[i].revents != 0) ReadFromTool(polled[i], SimClock::now());
    }
  }
}
