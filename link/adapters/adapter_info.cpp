/*
 * Filters a list by exact serial number, renumbering the matches from 0 in order; an empty serial
 * never matches.
 */
#include "link/adapters/adapter_info.h"

std::vector<AdapterInfo> KeepSerial(const std::vector<AdapterInfo> &adapters,
                                    const std::string &serial) {
  std::vector<AdapterInfo> kept;
  for (const AdapterInfo &info : adapters) {
    if (info.serial.empty() || info.serial != serial) continue;
    kept.push_back(info);
    kept.back().index = static_cast<int>(kept.size()) - 1;
  }
  return kept;
}
