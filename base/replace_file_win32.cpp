#include "base/replace_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool Fail(std::string *why) {
  *why = std::strerror(errno);
  return false;
}

// The folder part with its separator, empty for a bare name.
std::string Folder(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string Name(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool PrepareReplacement(const std::string &path, FileReplacement *file, std::string *why) {
  file->path = path;
  file->target = path;
  if (path.empty()) {
    *why = "an empty file name";
    return false;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return Fail(why);
  }
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    errno = EACCES;
    return Fail(why);
  }
  // A name no other run picks: the process and a counter.
  for (unsigned k = 0; k < 100; ++k) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%u.%u", static_cast<unsigned>(_getpid()), k);
    const std::string temp = Folder(path) + "." + Name(path) + suffix;
    const int fd = _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      file->temp = temp;
      file->tempFd = fd;
      return true;
    }
    if (errno != EEXIST) return Fail(why);
  }
  return Fail(why);
}

// Nothing here waits on a reader, so stopped is not asked.
bool CommitReplacement(FileReplacement *file, const std::string &text, std::string *why,
                       bool (*)()) {
  if (file->tempFd < 0) {
    errno = EBADF;
    return Fail(why);
  }
  bool written = true;
  size_t done = 0;
  while (written && done < text.size()) {
    const unsigned left = static_cast<unsigned>(text.size() - done);
    const int n = _write(file->tempFd, text.data() + done, left);
    if (n <= 0) written = false;
    else done += static_cast<size_t>(n);
  }
  if (written && _commit(file->tempFd) != 0) written = false;
  const int writeError = errno;
  const bool closed = _close(file->tempFd) == 0;
  file->tempFd = -1;
  if (!written || !closed) {
    AbandonReplacement(file);
    errno = written ? EIO : writeError;
    return Fail(why);
  }
  if (!MoveFileExA(file->temp.c_str(), file->target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    AbandonReplacement(file);
    errno = EACCES;
    return Fail(why);
  }
  file->temp.clear();
  return true;
}

void AbandonReplacement(FileReplacement *file) {
  if (file->tempFd >= 0) _close(file->tempFd);
  file->tempFd = -1;
  if (!file->temp.empty()) _unlink(file->temp.c_str());
  file->temp.clear();
}

// No handler-safe way to remove it here: a temporary file left by a second
// stop keeps its own name, so the file the user named is never touched.
void RemoveReplacementForExit() {}
