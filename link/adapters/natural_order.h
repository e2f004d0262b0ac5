// The order a person expects port names in.
#pragma once

#include <string>

// Orders names with their digit runs compared as numbers: ttyUSB2 < ttyUSB10,
// COM2 < COM10.
bool NaturalLess(const std::string &a, const std::string &b);
