// What the gang prints: live status lines, event lines and the final table.
#pragma once

#include <cstdint>
#include <string>

#include "gang/slot_progress.h"

enum class SlotState { kWaiting, kRunning, kPassed, kFailed };

struct SlotView {
  int number = 0;  // from 1
  std::string port;
  SlotState state = SlotState::kWaiting;
  double seconds = 0;
  SlotProgress progress;
  std::string failure;  // the error line, "interrupted", or how the run ended
  bool numbered = false;  // --numbers: the board's own number
  uint32_t boardNumber = 0;
};

// The redrawn line on a terminal: slot, port, stage, marks, elapsed seconds.
std::string StatusLine(const SlotView &slot);
// One line per event when not on a terminal: "slot K PORT STAGE", or the result.
std::string EventLine(const SlotView &slot, const std::string &stage);
// The result: "slot K PORT PASS|FAIL SECONDS [number N] [reason]", made of
// the head (all but the reason) and the reason (empty for a PASS).
std::string ResultLine(const SlotView &slot);
std::string ResultHead(const SlotView &slot);
std::string ResultReason(const SlotView &slot);
