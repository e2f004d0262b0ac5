// hexflash --check FILE: what a run would make of FILE, without a board.
#pragma once

#include <cstdio>
#include <string>

#include "image/hex_reader.h"

// Call before the reader reads `file`, and FileDigestEnd after it (the file
// still open): the SHA-256 of every byte of a plain file, from the bytes the
// reader read and the rest; false for anything but a plain file.
void FileDigestBegin(std::FILE *file);
bool FileDigestEnd(std::FILE *file, std::string *sha256);

// After the "Read hex file" label's "OK": the slots, the units each stage
// would send, the losses and the digest, on standard output.
void PrintFileCheck(const HexReadResult &read, bool digested, const std::string &sha256);
