#include "gang/gang_slots.h"

bool SlotsDistinct(const std::vector<std::string> &slots, std::string *why) {
  std::vector<std::string> boards;
  for (const std::string &slot : slots) boards.push_back(SlotBoard(slot));
  for (size_t k = 0; k < slots.size(); ++k) {
    for (size_t j = 0; j < k; ++j) {
      if (boards[j] != boards[k]) continue;
      *why = "slots " + std::to_string(j + 1) + " and " + std::to_string(k + 1) +
             " are the same board: " + slots[j] + " and " + slots[k];
      if (slots[j] != boards[j] || slots[k] != boards[k]) *why += " (" + boards[k] + ")";
      return false;
    }
  }
  return true;
}
