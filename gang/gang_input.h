// FILE as every slot gets it: read by the gang once and copied, so slots
// never share a pipe and each reads the same bytes, even when the file is
// replaced while the gang runs.
#pragma once

#include <string>

struct GangInput {
  std::string path;   // what each slot's hexflash is given
  bool copy = false;  // the bytes below go into the out folder first
  std::string bytes;
};

// FILE (a regular file, a pipe, /dev/stdin, a process substitution) is read
// to its end now. False with a reason when it cannot be read.
bool TakeInput(const std::string &file, GangInput *input, std::string *why);
// Writes the bytes of a copied input as DIR/input.hex (a new file) and
// points the input at it.
bool WriteInputCopy(const std::string &dir, GangInput *input, std::string *why);
