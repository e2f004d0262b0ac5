#include "driver/stage_marks.h"

#include <cstdio>

#include "base/console.h"
#include "base/live_line.h"
#include "link/ft_device.h"

namespace {

// Often enough to see it move, seldom enough that a fast link does not
// spend its time drawing.
constexpr auto kRedraw = std::chrono::milliseconds(200);
// Ten bits a byte on the line: start, eight data bits, stop.
constexpr uint32_t kBitsPerByte = 10;

}  // namespace

void StageMarks::Begin(uint32_t fullUnits) {
  step_ = MarkStep(fullUnits);
  units_ = fullUnits;
  if (unitBytes_ == 0 || fullUnits == 0 || !LiveLineWanted()) return;
  // The rate the adapter was set to.
  baud_ = ftDevice.settings.baud;
  ShowProgress(0);
}

void StageMarks::FullUnitDone(uint32_t unit) {
  MarkUnit(unit, step_);
  if (baud_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastShown_ >= kRedraw || unit % step_ == 0) ShowProgress(unit);
}

void StageMarks::ShortUnitDone() { Mark(); }

void StageMarks::Finished() { Say(" "); }

void StageMarks::ShowProgress(uint32_t done) {
  lastShown_ = std::chrono::steady_clock::now();
  // A short last row may follow the full ones: 99% until the stage is over.
  const uint32_t percent = done >= units_ ? 99 : done * 100 / units_;
  const uint64_t bytesLeft = static_cast<uint64_t>(units_ - (done < units_ ? done : units_)) * unitBytes_;
  const uint64_t seconds = (bytesLeft * kBitsPerByte + baud_ - 1) / baud_;
  char text[48];
  std::snprintf(text, sizeof text, " %2u%% %u:%02u left", static_cast<unsigned>(percent),
                static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
  ShowLive(text, StdoutColumn());
}
