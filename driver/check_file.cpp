/*
 * Hashes a file while the reader consumes it, and prints what a run would send. FileDigestBegin
 * hooks DigestAdd into the reader's text chunks; FileDigestEnd unhooks it and hashes what was left
 * unread. The flag digesting ties the two together, so they belong as a pair around a single read.
 */
#include "driver/check_file.h"

#include "base/console.h"
#include "base/file_io.h"
#include "driver/file_digest.h"
#include "image/text_chunks.h"
#include "loader/loader_commands.h"

namespace {

bool digesting = false;

uint32_t Units(uint32_t slots, uint32_t granule, uint32_t unit) {
  // Rounds up to the granule first, then to whole units: 65 slots with granule 8 and unit 64
  // become 72, then 2 units. Zero slots give 0.
  const uint32_t total = (slots + granule - 1) / granule * granule;
  return (total + unit - 1) / unit;
}

}  // namespace

void FileDigestBegin(std::FILE *file) {
  digesting = IsRegularFile(fileno(file));
  if (!digesting) return;
  DigestBegin();
  SetTextChunkObserver(DigestAdd);
}

bool FileDigestEnd(std::FILE *file, std::string *sha256) {
  if (!digesting) return false;
  SetTextChunkObserver(nullptr);
  digesting = false;
  char block[65536];
  // The reader may stop before the end of the file, so the bytes from its position on are added
  // here, in file order after those it passed to the observer.
  for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) DigestAdd(block, got);
  return !std::ferror(file) && DigestEnd(sha256);
}

void PrintFileCheck(const HexReadResult &read, bool digested, const std::string &sha256) {
  const uint32_t n = read.count;
  // The units as the stages count them: writes go in multiples of 8 slots,
  // reads of 2.
  Sayf("slots %u, erase blocks %u, write rows %u, read rows %u\n", static_cast<unsigned>(n),
       static_cast<unsigned>(Units(n, 1, kEraseBlockSlots)),
       static_cast<unsigned>(Units(n, 8, kRowSlots)), static_cast<unsigned>(Units(n, 2, kRowSlots)));
  const HexLosses &l = read.losses;
  if (!l.Any()) {
    Say("losses: none\n");
  } else {
    Sayf("losses: bytes beyond reach %u, bytes given twice %u, bad checksums %u\n",
         static_cast<unsigned>(l.droppedBytes), static_cast<unsigned>(l.overlappingBytes),
         static_cast<unsigned>(l.checksumErrors));
  }
  if (digested) {
    Sayf("SHA-256 %s\n", sha256.c_str());
  } else {
    Say("SHA-256 none (not a plain file)\n");
  }
}
