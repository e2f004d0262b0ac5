#include "gang/gang_slots.h"

// Windows has only the d2xx backend, whose slots are serial numbers: no path
// is ever a slot there.
std::vector<std::string> PortSlots(const LinkSettings &) { return {}; }

std::string PortBoard(const std::string &slot) { return slot; }
