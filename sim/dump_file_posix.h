// A memory dump file that is never left half-written: checked when the
// simulator starts without touching what is there, written to a temporary
// file beside it at the end and renamed into place.
#pragma once

#include <string>

#include "base/replace_file.h"
#include "image/program_image.h"

using DumpFile = FileReplacement;

// At start: false with the reason when the dump could not be written there.
bool PrepareDumpFile(const std::string &path, DumpFile *dump, std::string *why);
// At the end: writes the memory and puts it into place; false with the reason.
bool CommitDumpFile(DumpFile *dump, const ProgramImage &memory, std::string *why);
// Removes the temporary file of a dump that will not be written.
void AbandonDumpFile(DumpFile *dump);
