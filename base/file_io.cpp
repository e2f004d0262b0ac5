/*
 * Turns an errno value, passed in before later calls can change it, into a reason a user can read.
 */
#include "base/file_io.h"

#include <cerrno>
#include <cstring>

std::string OpenForAppendCause(int error) {
  if (error == ENXIO) return "a fifo that no program is reading";
  if (error == ELOOP) return "a symbolic link in a shared folder that belongs to neither you nor the folder's owner (not followed)";
  return std::strerror(error);
}
