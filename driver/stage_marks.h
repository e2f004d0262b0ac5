// The progress a user sees of a stage: about ten '*' marks, each flushed as
// it is made, then a space once the stage succeeded.
#pragma once

#include <cstdint>

#include "loader/stage_progress.h"

class StageMarks : public StageProgress {
 public:
  void Begin(uint32_t fullUnits) override;
  // A '*' after every step-th full unit.
  void FullUnitDone(uint32_t unit) override;
  // Always a '*'.
  void ShortUnitDone() override;
  // The space after the marks.
  void Finished() override;

 private:
  uint32_t step_ = 1;
};
