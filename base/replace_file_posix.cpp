#include "base/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The temporary file under way, for RemoveReplacementForExit: a fixed
// buffer, as a signal handler may read it at any moment.
char pendingTemp[4096];
volatile sig_atomic_t hasPendingTemp = 0;

void NotePending(const std::string &temp) {
  hasPendingTemp = 0;
  if (temp.empty() || temp.size() >= sizeof pendingTemp) return;
  std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
  hasPendingTemp = 1;
}

bool Fail(std::string *why) {
  *why = std::strerror(errno);
  return false;
}

std::string Folder(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Name(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool PrepareReplacement(const std::string &path, FileReplacement *file, std::string *why) {
  file->path = path;
  file->target = path;
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A link keeps pointing where it did: the file it names is replaced,
    // not the link. A dangling one is written through, as a create would.
    char *resolved = exists ? realpath(path.c_str(), nullptr) : nullptr;
    if (resolved == nullptr) {
      if (exists && access(path.c_str(), W_OK) != 0) return Fail(why);
      return true;
    }
    file->target = resolved;
    std::free(resolved);
  }
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return Fail(why);
  }
  // A file its owner made read-only is not replaced behind their back.
  if (exists && access(path.c_str(), W_OK) != 0) return Fail(why);
  // A device or a fifo is written where it is: renaming over it would
  // replace it with a plain file.
  if (exists && !S_ISREG(st.st_mode)) return true;
  const std::string pattern = Folder(file->target) + "/." + Name(file->target) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(why);
  // The mode a plain create would give, or the one the old file had.
  mode_t mode = exists ? (st.st_mode & 07777) : 0;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  file->temp = name.data();
  file->tempFd = fd;
  NotePending(file->temp);
  return true;
}

bool CommitReplacement(FileReplacement *file, const std::string &text, std::string *why) {
  if (file->temp.empty()) {
    const int fd = open(file->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(why);
    const bool written = WriteAll(fd, text);
    const int saved = errno;
    if (close(fd) != 0 || !written) {
      if (!written) errno = saved;
      return Fail(why);
    }
    return true;
  }
  const bool written = WriteAll(file->tempFd, text) && fsync(file->tempFd) == 0;
  const int writeError = errno;
  const bool closed = close(file->tempFd) == 0;
  file->tempFd = -1;
  if (!written || !closed || rename(file->temp.c_str(), file->target.c_str()) != 0) {
    const int saved = written ? errno : writeError;
    AbandonReplacement(file);
    errno = saved;
    return Fail(why);
  }
  hasPendingTemp = 0;
  file->temp.clear();
  return true;
}

void AbandonReplacement(FileReplacement *file) {
  hasPendingTemp = 0;
  if (file->tempFd >= 0) close(file->tempFd);
  file->tempFd = -1;
  if (!file->temp.empty()) unlink(file->temp.c_str());
  file->temp.clear();
}

void RemoveReplacementForExit() {
  if (hasPendingTemp) unlink(pendingTemp);
}
