// The one question the chunked reader asks the system, one file per system.
#pragma once

#include <cstdio>

// True for a regular file, which fread can fill in whole chunks without
// waiting on a writer, and for a stream with no descriptor (an in-memory
// one), which cannot block. A descriptor the system cannot describe is not
// taken for a regular file (base/file_io's one rule): it is read by lines,
// which never waits for more than a writer sent.
bool ReadsWithoutWaiting(std::FILE *file);
