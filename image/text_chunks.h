// Reading a text file in pieces without waiting for more than it holds.
#pragma once

#include <cstddef>
#include <cstdio>

// Fills up to `size` bytes from the file and returns how many came; 0 at the
// end or on an error. A regular file is read in whole chunks; a pipe or a
// terminal line by line, so the caller can stop (at an end record) while the
// writer still holds the other end open.
size_t ReadTextChunk(std::FILE *file, char *buffer, size_t size);

// Each chunk handed out is shown to the observer too, so a digest sees
// exactly the bytes the reader read; null: none.
void SetTextChunkObserver(void (*observe)(const char *bytes, size_t count));
