// A file that is replaced whole or not at all: the new text goes to a
// temporary file beside the target, which is renamed over it only once all
// of it is written. A failed or interrupted run leaves the old file as it
// was and no partial one.
#pragma once

#include <string>

struct FileReplacement {
  std::string path;    // as given, for messages
  std::string target;  // the file renamed over: path, or the file a link names
  std::string temp;    // the temporary file; empty: written in place (a device,
                       // a fifo, a dangling link)
  int tempFd = -1;
};

// Checks up front that the path can be written (the temporary file is
// made there now); false with the reason (strerror's words) otherwise. A
// device or a fifo is written in place, never replaced by a plain file.
bool PrepareReplacement(const std::string &path, FileReplacement *file, std::string *why);
// Writes the text and puts it into place; false with the reason, the
// temporary file removed and the old file untouched.
bool CommitReplacement(FileReplacement *file, const std::string &text, std::string *why);
// Removes the temporary file of a replacement that will not happen.
void AbandonReplacement(FileReplacement *file);

// For a forced exit from a signal handler (POSIX, async-signal-safe): removes
// the temporary file of a replacement still under way.
void RemoveReplacementForExit();
