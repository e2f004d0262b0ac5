/*
 * Matches the operation word exactly; an unknown one, like an empty one, gets the full programming
 * sequence.
 */
#include "gang/run_stages.h"

std::vector<const char *> WholeSequence(const std::string &operation) {
  if (operation == "verify") return {"select", "read", "verify"};
  if (operation == "read") return {"select", "read"};
  if (operation == "start") return {"select"};
  return {"select", "erase", "write", "read", "verify"};
}
