// Files the hex reader refuses, with the line the tool prints for each on
// standard output and the line and reason it gives on standard error. Shared
// by the reader's own test and the whole-tool test, so a refusal added here
// is checked both in-process and through the command line.
#pragma once

#include <string>
#include <vector>

struct MalformedHex {
  const char *what;
  std::string text;
  std::string message;  // standard output, after the "Read hex file" label
  unsigned line;        // the file's line the refusal names
  std::string reason;
};

const std::vector<MalformedHex> &MalformedHexFiles();
