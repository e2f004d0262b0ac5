#include "driver/stage_marks.h"

#include "base/console.h"

void StageMarks::Begin(uint32_t fullUnits) { step_ = MarkStep(fullUnits); }

void StageMarks::FullUnitDone(uint32_t unit) { MarkUnit(unit, step_); }

void StageMarks::ShortUnitDone() { Mark(); }

void StageMarks::Finished() { Say(" "); }
