// Opening, checking and appending to files the way every tool here does it:
// nothing leaks into a program the tool starts, a record lands whole or not
// at all, and a link planted by someone else is not followed. One file per
// platform.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// True only when fstat says so: a descriptor that cannot be asked counts as
// not regular, so a caller neither reads it twice nor waits on it for a block.
bool IsRegularFile(int fd);

// A file to read, closed in any program this process starts; null with errno.
std::FILE *OpenForReading(const char *path);

// A path as the system looks it up, every symbolic link in it replaced by
// what it names. A link in a sticky folder anyone may write to (/tmp) is
// followed only when it belongs to the user or to the folder's owner, as
// the kernel's protected_symlinks rule has it: one planted there by someone
// else is refused (ELOOP), wherever it sits in the path. The look-up stops
// at a part that does not exist (the rest kept as given) and at a link to an
// open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N), which names no
// path to replace.
struct PathLookup {
  std::string resolved;
  bool descriptorLink = false;  // resolved ends at such a link
  int descriptor = -1;          // this process's descriptor it names, else -1
};
// False with errno (EBADF for a name of a standard descriptor that was
// closed when the program started); on Windows the path as given.
bool LookUpPath(const char *path, PathLookup *found);

// A log to append to, created when missing. A fifo is opened without waiting
// (no reader: ENXIO), and the links in the path follow LookUpPath's rule
// (ELOOP otherwise). -1 with errno.
int OpenForAppend(const char *path);

// Why OpenForAppend or LookUpPath failed, in words: their own two refusals
// named (the refused link too), else the system's text.
std::string OpenForAppendCause(int error);

// A new file that must not exist yet; never follows a link. -1 with errno.
int CreateNewFile(const char *path);

// Writes all of it, retrying what a short write left. When the rest cannot
// be written either, a regular file loses exactly the bytes this call wrote,
// so no fragment stays: a regular file is locked (fcntl, whole file) over the
// write and the cut-back, so another run's line never lands in between.
// False with errno giving the real reason.
bool AppendWhole(int fd, const char *data, size_t size);

void CloseFile(int fd);
