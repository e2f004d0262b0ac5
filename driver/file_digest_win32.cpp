// Windows' own CNG (BCrypt) SHA-256 over the file, read in blocks.
#include "driver/file_digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

namespace {

bool HashStream(std::FILE *file, uint64_t *bytes, unsigned char digest[32]) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    return false;
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  uint64_t total = 0;
  unsigned char block[65536];
  size_t got = 0;
  while (ok && (got = std::fread(block, 1, sizeof block, file)) > 0) {
    ok = BCryptHashData(hash, block, static_cast<ULONG>(got), 0) == 0;
    total += got;
  }
  ok = ok && std::ferror(file) == 0 && BCryptFinishHash(hash, digest, 32, 0) == 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  *bytes = total;
  return ok;
}

}  // namespace

bool DigestFile(const char *path, uint64_t *bytes, std::string *sha256) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char digest[32];
  const bool ok = HashStream(file, bytes, digest);
  std::fclose(file);
  if (!ok) return false;
  static const char kHex[] = "0123456789abcdef";
  sha256->clear();
  for (unsigned char b : digest) {
    sha256->push_back(kHex[b >> 4]);
    sha256->push_back(kHex[b & 15]);
  }
  return true;
}
