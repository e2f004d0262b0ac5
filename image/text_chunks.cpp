#include "image/text_chunks.h"

#include "base/file_io.h"

namespace {

// True for a regular file, which fread can fill in whole chunks without
// waiting on a writer, and for a stream with no descriptor (an in-memory
// one), which cannot block. A descriptor the system cannot describe is not
// taken for a regular file (base/file_io's one rule): it is read by lines,
// which never waits for more than a writer sent.
bool ReadsWithoutWaiting(std::FILE *file) {
  const int fd = fileno(file);
  return fd < 0 || IsRegularFile(fd);
}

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
