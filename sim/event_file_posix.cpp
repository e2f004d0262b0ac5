#include "sim/event_file_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenEventFile(const std::string &path, std::string *why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) *why = "--events " + path + ": " + std::strerror(errno);
  return fd;
}

void AppendEvent(int fd, const std::string &text) {
  if (fd < 0) return;
  const std::string line = text + "\n";
  ssize_t put;
  do {
    put = write(fd, line.data(), line.size());
  } while (put < 0 && errno == EINTR);
}
