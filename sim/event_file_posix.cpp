/*
 * Opens an append-only log and adds newline-ended events, passing the descriptor between calls
 * with no other state.
 */
#include "sim/event_file_posix.h"

#include <cerrno>

#include "base/file_io.h"

int OpenEventFile(const std::string &path, std::string *why) {
  const int fd = OpenForAppend(path.c_str());
  if (fd < 0) *why = "--events " + path + ": " + OpenForAppendCause(errno);
  return fd;
}

void AppendEvent(int fd, const std::string &text) {
  if (fd < 0) return;
  // Joined first so text and line break go to AppendWhole in one call.
  const std::string line = text + "\n";
  AppendWhole(fd, line.data(), line.size());
}
