// The progress a user sees of a stage: about ten '*' marks, each flushed as
// it is made, then a space once the stage succeeded. On a terminal's
// standard error, also the share done and the time left, after the marks,
// taken back before anything else is written.
#pragma once

#include <chrono>
#include <cstdint>

#include "loader/stage_progress.h"

class StageMarks : public StageProgress {
 public:
  // unitBytes: what one full unit moves on the link, both ways (0: nothing,
  // so no time to tell).
  explicit StageMarks(uint32_t unitBytes = 0) : unitBytes_(unitBytes) {}
  void Begin(uint32_t fullUnits) override;
  // A '*' after every step-th full unit.
  void FullUnitDone(uint32_t unit) override;
  // Always a '*'.
  void ShortUnitDone() override;
  // The space after the marks.
  void Finished() override;

 private:
  void ShowProgress(uint32_t done);

  uint32_t step_ = 1;
  uint32_t units_ = 0;
  uint32_t unitBytes_;
  uint32_t baud_ = 0;
  std::chrono::steady_clock::time_point lastShown_;
};
