#include "image/text_chunks.h"

#include "image/text_chunks_platform.h"

size_t ReadTextChunk(std::FILE *file, char *buffer, size_t size) {
  if (ReadsWithoutWaiting(file)) return std::fread(buffer, 1, size, file);
  // fread would wait until the whole chunk or the end came; a line is what
  // the writer of a pipe sends at a time.
  size_t got = 0;
  while (got < size) {
    const int c = std::getc(file);
    if (c == EOF) break;
    buffer[got++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return got;
}
