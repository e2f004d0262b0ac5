// What a loader stage tells its caller as it goes. The stage knows its units;
// the caller decides what the user sees of them (the driver prints marks).
#pragma once

#include <cstdint>

class StageProgress {
 public:
  // Before the first unit: the number of full units the stage will send.
  virtual void Begin(uint32_t fullUnits) = 0;
  // Full unit number `unit` (from 1) was acknowledged.
  virtual void FullUnitDone(uint32_t unit) = 0;
  // The short last row was acknowledged.
  virtual void ShortUnitDone() = 0;
  // Every unit went through; not called when the stage fails.
  virtual void Finished() = 0;

 protected:
  ~StageProgress() = default;
};
