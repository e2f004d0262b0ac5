// libmd's SHA-256 over the file, read in blocks.
#include "driver/file_digest.h"

#include <sha2.h>

#include <cstdio>

bool DigestFile(const char *path, uint64_t *bytes, std::string *sha256) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  SHA2_CTX context;
  SHA256Init(&context);
  uint64_t total = 0;
  unsigned char block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    SHA256Update(&context, block, got);
    total += got;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return false;
  char text[SHA256_DIGEST_STRING_LENGTH];
  SHA256End(&context, text);
  *bytes = total;
  *sha256 = text;
  return true;
}
