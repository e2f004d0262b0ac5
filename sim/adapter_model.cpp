#include "sim/adapter_model.h"

AdapterTimer::AdapterTimer(int64_t latency, int64_t start)
    : latency_(latency), lastRelease_(start) {}

void AdapterTimer::SetLatency(int64_t latency) { latency_ = latency; }
int64_t AdapterTimer::Latency() const { return latency_; }

void AdapterTimer::Arrive(int64_t due) { due_.push_back(due); }

void AdapterTimer::Clear() { due_.clear(); }

void AdapterTimer::NextPacket(int64_t *when, size_t *count) const {
  if (latency_ <= 0) {
    *when = due_.front() < lastRelease_ ? lastRelease_ : due_.front();
    *count = 1;
    return;
  }
  // Skip the empty packets before the first byte is due: the timer fires
  // at lastRelease_ + k * latency, and the first firing at or after the due
  // time carries it.
  int64_t timer = lastRelease_ + latency_;
  if (due_.front() > timer) timer += (due_.front() - timer + latency_ - 1) / latency_ * latency_;
  // A packet filled before the timer fires goes out at once.
  if (due_.size() >= kAdapterPacketBytes && due_[kAdapterPacketBytes - 1] < timer) {
    *when = due_[kAdapterPacketBytes - 1] < lastRelease_ ? lastRelease_ : due_[kAdapterPacketBytes - 1];
    *count = kAdapterPacketBytes;
    return;
  }
  size_t n = 0;
  while (n < due_.size() && n < kAdapterPacketBytes && due_[n] <= timer) ++n;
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
