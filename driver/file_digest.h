// The SHA-256 of a file's bytes, from the platform's own digest library, fed
// the bytes as they are read: never the path read again, which may name
// another file by then.
#pragma once

#include <cstddef>
#include <string>

// One digest at a time: Begin, Add for each piece, then End.
void DigestBegin();
void DigestAdd(const char *bytes, size_t count);
// False when the digest could not be made; else the lower-case hex digest.
bool DigestEnd(std::string *sha256);
