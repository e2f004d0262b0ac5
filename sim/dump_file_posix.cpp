/*
 * Puts a name and a reason on the replace-file steps for memory dumps: prepare at start, then
 * commit with the hex text or abandon.
 */
#include "sim/dump_file_posix.h"

#include "sim/hex_dump.h"

namespace {

// Returns false so callers can pass it straight on; why stays untouched on success.
bool Fail(std::string *why, const DumpFile &dump, const std::string &reason) {
  *why = "cannot write " + dump.path + ": " + reason;
  return false;
}

}  // namespace

bool PrepareDumpFile(const std::string &path, DumpFile *dump, std::string *why) {
  std::string reason;
  if (PrepareReplacement(path, dump, &reason)) return true;
  return Fail(why, *dump, reason);
}

bool CommitDumpFile(DumpFile *dump, const ProgramImage &memory, std::string *why) {
  std::string reason;
  if (CommitReplacement(dump, HexDumpText(memory), &reason)) return true;
  return Fail(why, *dump, reason);
}

void AbandonDumpFile(DumpFile *dump) { AbandonReplacement(dump); }
