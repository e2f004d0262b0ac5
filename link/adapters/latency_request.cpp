/*
 * Only the exact text "0" declines; unset, empty or "00" still asks.
 */
#include "link/adapters/latency_request.h"

#include <cstdlib>
#include <cstring>

bool LowLatencyWanted() {
  const char *value = std::getenv("HEXFLASH_LOW_LATENCY");
  return value == nullptr || std::strcmp(value, "0") != 0;
}
