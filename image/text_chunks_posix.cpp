#include "image/text_chunks_platform.h"

#include <sys/stat.h>

bool ReadsWithoutWaiting(std::FILE *file) {
  const int fd = fileno(file);
  if (fd < 0) return true;
  struct stat st;
  if (fstat(fd, &st) != 0) return true;
  return S_ISREG(st.st_mode);
}
