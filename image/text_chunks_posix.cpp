/*
 * Decides by the stream's descriptor, asking IsRegularFile only when there is one.
 */
#include "image/text_chunks_platform.h"

#include "base/file_io.h"

bool ReadsWithoutWaiting(std::FILE *file) {
  const int fd = fileno(file);
  return fd < 0 || IsRegularFile(fd);
}
