// The SHA-256 of a file's bytes, from the platform's own digest library.
#pragma once

#include <cstdint>
#include <string>

// False when the file cannot be read; else its size and lower-case hex digest.
bool DigestFile(const char *path, uint64_t *bytes, std::string *sha256);
