#include "image/text_chunks.h"

#include <sys/stat.h>

#if defined(_WIN32)
#define HEXFLASH_FILENO _fileno
#define HEXFLASH_FSTAT _fstat
typedef struct _stat StatBuffer;
#else
#define HEXFLASH_FILENO fileno
#define HEXFLASH_FSTAT fstat
typedef struct stat StatBuffer;
#endif

namespace {

// A file with no descriptor (an in-memory stream) counts as regular: it
// cannot block.
bool IsRegularFile(std::FILE *file) {
  const int fd = HEXFLASH_FILENO(file);
  if (fd < 0) return true;
  StatBuffer st;
  if (HEXFLASH_FSTAT(fd, &st) != 0) return true;
  return (st.st_mode & S_IFMT) == S_IFREG;
}

void (*chunkObserver)(const char *bytes, size_t count) = nullptr;

size_t ReadChunk(std::FILE *file, char *buffer, size_t size) {
  if (IsRegularFile(file)) return std::fread(buffer, 1, size, file);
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
