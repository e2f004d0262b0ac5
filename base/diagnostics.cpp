#include "base/diagnostics.h"

#include <cstdio>

void Diagnose(const std::string &text) {
  std::fprintf(stderr, "hexflash: %s\n", text.c_str());
  std::fflush(stderr);
}

void Diagnose(const std::string &subject, const std::string &cause) {
  Diagnose(subject + ": " + cause);
}
