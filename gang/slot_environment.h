// What each slot's hexflash is handed: the settings the gang was started
// with, passed on through the environment (the one interface between the
// two programs), with the slot's own port, record and number in place of the
// gang's.
#pragma once

#include <string>
#include <vector>

#include "driver/settings.h"

struct SlotHandOver {
  std::string variable;  // SlotVariable(): HEXFLASH_PORT or HEXFLASH_SERIAL
  std::string slot;      // the port's path or the adapter's serial number
  std::string record;    // DIR/slot-K.json, the slot's HEXFLASH_LOG
  std::string number;    // ADDR:VALUE; empty: none
};

// NAME=VALUE words: what inherited holds that is no setting, then every
// setting the gang was given but those a slot gets its own of (the port,
// the ports, the log, the number, the slot's variable) and the status (a
// slot's status is read as hexflash's own), then the slot's own. names
// tells whether an entry is the named variable (the platform's rule:
// EnvironmentEntryIs).
std::vector<std::string> SlotEnvironment(const std::vector<std::string> &inherited,
                                         const Settings &settings, const SlotHandOver &slot,
                                         bool (*names)(const std::string &entry,
                                                       const char *name));
