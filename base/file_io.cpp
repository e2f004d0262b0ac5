#include "base/file_io.h"

#include <cerrno>
#include <cstring>

std::string OpenForAppendCause(int error) {
  if (error == ENXIO) return "a fifo that no program is reading";
  if (error == ELOOP) return "a symbolic link that is not yours (not followed)";
  return std::strerror(error);
}
