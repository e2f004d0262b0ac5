#include "image/text_chunks.h"

#include "image/text_chunks_platform.h"

namespace {

void (*chunkObserver)(const char *bytes, size_t count) = nullptr;

size_t ReadChunk(std::FILE *file, char *buffer, size_t size) {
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

}  // namespace

size_t ReadTextChunk(std::FILE *file, char *buffer, size_t size) {
  const size_t got = ReadChunk(file, buffer, size);
  if (chunkObserver != nullptr && got > 0) chunkObserver(buffer, got);
  return got;
}

void SetTextChunkObserver(void (*observe)(const char *bytes, size_t count)) {
  chunkObserver = observe;
}
