// A file that is replaced whole or not at all: the new text goes to a
// temporary file beside the target, which is renamed over it only once all
// of it is written. A failed or interrupted run leaves the old file as it
// was and no partial one. What a rename cannot stand for is written in
// place instead, through a descriptor opened up front.
#pragma once

#include <string>

struct FileReplacement {
  std::string path;    // as given, for messages
  std::string target;  // the file renamed over: path with its links resolved
  std::string temp;    // the temporary file; empty: written in place
  int tempFd = -1;     // the temporary file, or the file written in place
  bool cutToLength = false;  // in place over a plain file: its old text goes
  // Set by the caller after PrepareReplacement, for a text that means the
  // same with line breaks after it (a number): in place, the new text and
  // line breaks over the rest of the old are written over it in one write,
  // and only then is the file cut, so no reader and no kill finds it empty.
  bool writeOver = false;
  // Why a plain file is written in place, for standard error; empty
  // when it is replaced, or is a device, a fifo or an open descriptor.
  std::string inPlaceNote;
};

// Decides up front how the path is written and checks it can be (the
// temporary file is made, or the file to write in place opened, now);
// false with the reason in words otherwise. An empty path is refused, and
// the links in the path follow LookUpPath's rule. In place: a device, a
// fifo (opened without waiting; no reader is a refusal), an open
// descriptor (/dev/stdout, /dev/fd/N), a file with more than one name
// (every name sees the new text), and a file whose owner or group a new
// file could not be given. A replacement keeps the old file's owner,
// group and mode.
bool PrepareReplacement(const std::string &path, FileReplacement *file, std::string *why);
// Writes the text and puts it into place; false with the reason, the
// temporary file removed and the old file untouched (in place: the file may
// hold part of the text). stopped, when given, is asked while a slow reader
// holds the writing up: true ends it with the reason "interrupted".
bool CommitReplacement(FileReplacement *file, const std::string &text, std::string *why,
                       bool (*stopped)() = nullptr);
// Removes the temporary file of a replacement that will not happen.
void AbandonReplacement(FileReplacement *file);

// For a forced exit from a signal handler (POSIX, async-signal-safe): removes
// the temporary file of a replacement still under way.
void RemoveReplacementForExit();
