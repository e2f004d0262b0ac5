/*
 * Builds a slot's text from its view alone, without line breaks, which callers add. The live line
 * and the event line both hand a finished slot to the same result line.
 */
#include "gang/gang_report.h"

#include <cstdio>

namespace {

std::string Head(const SlotView &slot) {
  return "slot " + std::to_string(slot.number) + " " + slot.port;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

}  // namespace

std::string StatusLine(const SlotView &slot) {
  switch (slot.state) {
    case SlotState::kWaiting:
      return Head(slot) + " waiting";
    case SlotState::kRunning:
      // One star per mark: stage "write" with 3 marks after 1.5 seconds ends the line in "write
      // *** 1.50 s".
      return Head(slot) + " " + slot.progress.stage + " " +
             std::string(static_cast<size_t>(slot.progress.marks), '*') + " " +
             Seconds(slot.seconds) + " s";
    default:
      return ResultLine(slot);
  }
}

std::string EventLine(const SlotView &slot, const std::string &stage) {
  // A finished slot ignores the stage, so the gang passes an empty one then.
  if (slot.state == SlotState::kPassed || slot.state == SlotState::kFailed) {
    return ResultLine(slot);
  }
  return Head(slot) + " " + stage;
}

std::string ResultHead(const SlotView &slot) {
  // Any state but kPassed reads as FAIL, so call this for finished slots only.
  std::string head = Head(slot) + (slot.state == SlotState::kPassed ? " PASS " : " FAIL ") +
                     Seconds(slot.seconds);
  if (slot.numbered) head += " number " + std::to_string(slot.boardNumber);
  return head;
}

std::string ResultReason(const SlotView &slot) {
  return slot.state == SlotState::kPassed ? "" : slot.failure;
}

std::string ResultLine(const SlotView &slot) {
  // Returning here spares a PASS the trailing blank before an empty reason.
  if (slot.state == SlotState::kPassed) return ResultHead(slot);
  return ResultHead(slot) + " " + ResultReason(slot);
}
