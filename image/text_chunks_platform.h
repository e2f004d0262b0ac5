// The one question the chunked reader asks the system, one file per system.
#pragma once

#include <cstdio>

// True for a regular file, which fread can fill in whole chunks without
// waiting on a writer. A stream with no descriptor (an in-memory one) or
// one the system cannot describe counts as such a file: it cannot block.
bool ReadsWithoutWaiting(std::FILE *file);
