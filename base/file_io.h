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

// A log to append to, created when missing. A fifo is opened without waiting
// (no reader: ENXIO), and a symbolic link is followed only when it belongs to
// the user running the tool (ELOOP otherwise). -1 with errno.
int OpenForAppend(const char *path);

// Why OpenForAppend failed, in words: its own two refusals named, else the
// system's text.
std::string OpenForAppendCause(int error);

// A new file that must not exist yet; never follows a link. -1 with errno.
int CreateNewFile(const char *path);

// Writes all of it, retrying what a short write left. When the rest cannot
// be written either, a regular file is cut back to its length before the
// call, so no fragment stays; false with errno giving the real reason.
bool AppendWhole(int fd, const char *data, size_t size);

void CloseFile(int fd);
