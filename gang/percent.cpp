/*
 * Lets printf round the share, then corrects the two results where rounding alone would claim all
 * or none.
 */
#include "gang/percent.h"

#include <cstdio>
#include <cstring>

std::string Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * static_cast<double>(part) / static_cast<double>(whole));
  // 9999 of 10000 prints as "100.0%" at first.
  if (part < whole && std::strcmp(text, "100.0%") == 0) return "99.9%";
  if (part > 0 && std::strcmp(text, "0.0%") == 0) return "0.1%";
  return text;
}
