#include "base/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsRegularFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::FILE *OpenForReading(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE *file = fdopen(fd, "r");
  if (file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

int OpenForAppend(const char *path) {
  // O_NONBLOCK only for the open: a fifo without a reader fails at once
  // instead of hanging the run before its first byte.
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  int fd = open(path, flags | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == ELOOP) {
    // Followed only when the link is the user's own: in a shared folder a
    // link from someone else could aim the record at any file we may write.
    struct stat link;
    if (lstat(path, &link) != 0) return -1;
    if (!S_ISLNK(link.st_mode) || link.st_uid != geteuid()) {
      errno = ELOOP;
      return -1;
    }
    fd = open(path, flags, 0666);
  }
  if (fd < 0) return -1;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int CreateNewFile(const char *path) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool AppendWhole(int fd, const char *data, size_t size) {
  struct stat before;
  const bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  size_t done = 0;
  int failures = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      failures = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A short write sets no errno; the retry of the rest says why.
    if (n == 0) errno = EIO;
    if (++failures < 2 && n < 0 && errno == EAGAIN) continue;
    break;
  }
  if (done == size) return true;
  const int saved = errno;
  if (regular && done > 0) {
    // Only when the file ends where our part left it: a line another run
    // appended after it is not ours to cut.
    struct stat now;
    if (fstat(fd, &now) == 0 && now.st_size == before.st_size + static_cast<off_t>(done)) {
      (void)!ftruncate(fd, before.st_size);
    }
  }
  errno = saved;
  return false;
}

void CloseFile(int fd) { close(fd); }
