#include "sim/adapter_model.h"

AdapterTimer::AdapterTimer(int64_t latency, int64_t start, int64_t frame)
    : latency_(latency), lastRelease_(start), frame_(frame) {}

void AdapterTimer::SetLatency(int64_t latency) { latency_ = latency; }
int64_t AdapterTimer::Latency() const { return latency_; }

void AdapterTimer::Arrive(int64_t due, bool event) { due_.push_back({due, event}); }

void AdapterTimer::Clear() { due_.clear(); }

int64_t AdapterTimer::NextFrame(int64_t t) const {
  if (t <= 0) return 0;
  return (t + frame_ - 1) / frame_ * frame_;
}

void AdapterTimer::NextPacket(int64_t *when, size_t *count) const {
  if (latency_ <= 0) {
    *when = due_.front().at < lastRelease_ ? lastRelease_ : due_.front().at;
    *count = 1;
    return;
  }
  // Skip the empty packets before the first byte is due: the timer fires
  // at lastRelease_ + k * latency, and the first firing at or after the due
  // time carries it.
  int64_t timer = lastRelease_ + latency_;
  if (due_.front().at > timer) timer += (due_.front().at - timer + latency_ - 1) / latency_ * latency_;
  // An event character among the bytes the timer would carry sends them at
  // the next frame, if that comes first.
  if (frame_ > 0) {
    for (size_t i = 0; i < due_.size() && i < kAdapterPacketBytes && due_[i].at <= timer; ++i) {
      if (!due_[i].event) continue;
      int64_t frame = NextFrame(due_[i].at);
      if (frame < lastRelease_) frame = lastRelease_;
      if (frame < timer) timer = frame;
      break;
    }
  }
  // A packet filled before the timer fires goes out at once.
  if (due_.size() >= kAdapterPacketBytes && due_[kAdapterPacketBytes - 1].at < timer) {
    const int64_t full = due_[kAdapterPacketBytes - 1].at;
    *when = full < lastRelease_ ? lastRelease_ : full;
    *count = kAdapterPacketBytes;
    return;
  }
  size_t n = 0;
  while (n < due_.size() && n < kAdapterPacketBytes && due_[n].at <= timer) ++n;
  *when = timer;
  *count = n;
}

bool AdapterTimer::NextHandOver(int64_t *when) const {
  if (due_.empty()) return false;
  size_t count = 0;
  NextPacket(when, &count);
  return true;
}

size_t AdapterTimer::HandOverUntil(int64_t now) {
  size_t moved = 0;
  while (!due_.empty()) {
    int64_t when = 0;
    size_t count = 0;
    NextPacket(&when, &count);
    if (when > now) break;
    due_.erase(due_.begin(), due_.begin() + static_cast<std::ptrdiff_t>(count));
    moved += count;
    if (latency_ > 0) lastRelease_ = when;
  }
  return moved;
}
