// Reading a text file in pieces without waiting for more than it holds.
#pragma once

#include <cstddef>
#include <cstdio>

// Fills up to `size` bytes from the file and returns how many came; 0 at the
// end or on an error. A regular file is read in whole chunks; a pipe or a
// terminal line by line, so the caller can stop (at an end record) while the
// writer still holds the other end open.
size_t ReadTextChunk(std::FILE *file, char *buffer, size_t size);
