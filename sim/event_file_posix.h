// hexflash-sim --events FILE: one line per event, appended and on disk at
// once, so a test can wait for what a board has really seen rather than
// for a label or a while.
#pragma once

#include <string>

// Opens FILE for appending as every log here is (made when missing, never
// emptied, no planted link followed). -1 with the reason in *why.
int OpenEventFile(const std::string &path, std::string *why);

// Appends TEXT and a line break whole, so a reader never sees half a line.
// Does nothing when fd is -1; a line that cannot be written is dropped (the
// boards go on being served).
void AppendEvent(int fd, const std::string &text);
