// Files the hex reader refuses, with the message it prints for each. Shared
// by the reader's own test and the whole-tool test, so a refusal added here
// is checked both in-process and through the command line.
#pragma once

#include <string>
#include <vector>

struct MalformedHex {
  const char *what;
  std::string text;
  std::string message;
};

const std::vector<MalformedHex> &MalformedHexFiles();
