// libmd's SHA-256.
#include "driver/file_digest.h"

#include <sha2.h>

namespace {

// Shared by the three functions below: DigestBegin must come first, and calling it again drops a
// digest in progress.
SHA2_CTX context;

}  // namespace

void DigestBegin() { SHA256Init(&context); }

void DigestAdd(const char *bytes, size_t count) {
  SHA256Update(&context, reinterpret_cast<const unsigned char *>(bytes), count);
}

bool DigestEnd(std::string *sha256) {
  // Room for 64 hex digits and the terminating null.
  char text[SHA256_DIGEST_STRING_LENGTH];
  SHA256End(&context, text);
  *sha256 = text;
  return true;
}
