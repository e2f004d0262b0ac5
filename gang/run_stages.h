// The stages a completed run went through, by its record's operation: what
// the gang's verdict and the report's PASS both ask of a record.
#pragma once

#include <string>
#include <vector>

// A record without an operation is a programming run's.
std::vector<const char *> WholeSequence(const std::string &operation);
