/*
 * Tells a regular file from a pipe or console by the file-type bits _fstat reports.
 */
#include "image/text_chunks_platform.h"

#include <sys/stat.h>

bool ReadsWithoutWaiting(std::FILE *file) {
  const int fd = _fileno(file);
  if (fd < 0) return true;
  struct _stat st;
  if (_fstat(fd, &st) != 0) return true;
  return (st.st_mode & _S_IFMT) == _S_IFREG;
}
