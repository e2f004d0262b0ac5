// Windows' own CNG (BCrypt) SHA-256.
#include "driver/file_digest.h"

#include <windows.h>
#include <bcrypt.h>

namespace {

BCRYPT_ALG_HANDLE algorithm = nullptr;
BCRYPT_HASH_HANDLE hash = nullptr;
// Holds a failure until the next DigestBegin: DigestAdd returns nothing, so DigestEnd is where it
// shows.
bool failed = false;

void Release() {
  // The hash is destroyed before the provider it came from, and the nulls below let this run again
  // without freeing twice.
  if (hash != nullptr) BCryptDestroyHash(hash);
  if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  hash = nullptr;
  algorithm = nullptr;
}

}  // namespace

void DigestBegin() {
  // Frees the handles of a digest that was begun but never ended.
  Release();
  // These calls return 0 for success; if the provider does not open, no hash is created.
  failed = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
           BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0;
}

void DigestAdd(const char *bytes, size_t count) {
  if (failed || hash == nullptr) return;
  failed = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(bytes)),
                          static_cast<ULONG>(count), 0) != 0;
}

bool DigestEnd(std::string *sha256) {
  unsigned char digest[32];
  const bool ok = !failed && hash != nullptr && BCryptFinishHash(hash, digest, 32, 0) == 0;
  // Comes before the result is tested, so a failed digest gives its handles back too.
  Release();
  if (!ok) return false;
  static const char kHex[] = "0123456789abcdef";
  sha256->clear();
  for (unsigned char b : digest) {
    // High four bits first: 0xAF becomes "af".
    sha256->push_back(kHex[b >> 4]);
    sha256->push_back(kHex[b & 15]);
  }
  return true;
}
