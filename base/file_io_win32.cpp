/*
 * Writes in binary mode, so line breaks land unconverted, and cuts a regular file back to its
 * earlier length when an append fails partway.
 */
#include "base/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

bool IsRegularFile(int fd) {
  struct _stat st;
  return _fstat(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

// Links are left to the system here.
bool LookUpPath(const char *path, PathLookup *found) {
  *found = PathLookup();
  found->resolved = path;
  return true;
}

std::FILE *OpenForReading(const char *path) {
  // "N": not inherited by a program started from here.
  return std::fopen(path, "rN");
}

int OpenForAppend(const char *path) {
  return _open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
}

int CreateNewFile(const char *path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
}

bool AppendWhole(int fd, const char *data, size_t size) {
  // Length before the append, for the cut-back: at 100 bytes, with 30 of 50 written, the file
  // returns to 100. A failed seek gives -1 and no cut.
  const long long before = _lseeki64(fd, 0, SEEK_END);
  size_t done = 0;
  while (done < size) {
    const int n = _write(fd, data + done, static_cast<unsigned>(size - done));
    if (n <= 0) {
      // Zero sets no errno, so EIO serves as the reason.
      if (n == 0) errno = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done == size) return true;
  // The cut-back may overwrite errno; the caller needs the write's.
  const int saved = errno;
  if (before >= 0 && done > 0 && IsRegularFile(fd)) _chsize_s(fd, before);
  errno = saved;
  return false;
}

void CloseFile(int fd) { _close(fd); }
