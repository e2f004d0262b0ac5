#include <sys/stat.h>

#include "base/shared_output.h"

namespace {

bool Compare() {
  struct stat out, err;
  if (fstat(1, &out) != 0 || fstat(2, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

}  // namespace

bool OutputsShareAFile() {
  static const bool shared = Compare();
  return shared;
}

bool StdoutIsAPipe() {
  static const bool pipe = [] {
    struct stat out;
    return fstat(1, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
  }();
  return pipe;
}
