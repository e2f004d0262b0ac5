/*
 * Looks the filter up afresh at each call; the result is getenv's own storage.
 */
#include "link/adapters/adapter_info.h"

#include <cstdlib>

const char *SerialNumberWanted() {
  const char *serial = std::getenv("HEXFLASH_SERIAL");
  return serial != nullptr && *serial != '\0' ? serial : nullptr;
}
