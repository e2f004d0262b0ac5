#include "base/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"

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
  *why = OpenForAppendCause(errno);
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

// ".NAME.XXXXXX" beside the target, or ".hexflash.XXXXXX" when the name
// would be too long for the folder.
std::string TempPattern(const std::string &target) {
  const std::string folder = Folder(target);
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t limit = longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
  const std::string name = "." + Name(target) + ".XXXXXX";
  return folder + "/" + (name.size() <= limit ? name : std::string(".hexflash.XXXXXX"));
}

// Written in place on an opened descriptor: the file as it is, nothing
// made or renamed.
bool InPlace(FileReplacement *file, int fd, std::string *why) {
  if (fd < 0) return Fail(why);
  file->tempFd = fd;
  return true;
}

// The descriptor a path like /dev/stdout names, duplicated: its offset and
// its append mode are the ones the shell set up.
int DuplicateForWriting(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) return -1;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

// The whole text, a pipe's worth at a time once poll says there is room, so
// a reader that never reads holds the writing up only until stopped() says.
bool WriteInPlace(int fd, const std::string &text, bool (*stopped)(), bool *interrupted) {
  const size_t step = IsRegularFile(fd) ? text.size() : PIPE_BUF;
  size_t done = 0;
  while (done < text.size()) {
    struct pollfd want = {fd, POLLOUT, 0};
    const int ready = poll(&want, 1, 100);
    if (stopped != nullptr && stopped()) {
      *interrupted = true;
      return false;
    }
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const size_t left = text.size() - done;
    const ssize_t n = write(fd, text.data() + done, left < step ? left : step);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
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
  *file = FileReplacement();
  file->path = path;
  if (path.empty()) {
    *why = "an empty file name";
    return false;
  }
  PathLookup found;
  if (!LookUpPath(path.c_str(), &found)) return Fail(why);
  file->target = found.resolved;
  const int inPlaceFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  if (found.descriptor >= 0) return InPlace(file, DuplicateForWriting(found.descriptor), why);
  // Another process's descriptor: appended to, never cut.
  if (found.descriptorLink) {
    return InPlace(file, open(file->target.c_str(), inPlaceFlags | O_APPEND | O_NONBLOCK), why);
  }
  struct stat st;
  const bool exists = lstat(file->target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail(why);
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return Fail(why);
  }
  // A file its owner made read-only is not replaced behind their back: by
  // its mode bits, as root passes access() whatever they say.
  if (exists && (st.st_mode & 0222) == 0) {
    errno = EACCES;
    return Fail(why);
  }
  if (exists && access(file->target.c_str(), W_OK) != 0) return Fail(why);
  // A device or a fifo is written where it is: renaming over it would
  // replace it with a plain file. Opened without waiting, so a fifo with no
  // reader is refused now instead of hanging the run after the read.
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = open(file->target.c_str(), inPlaceFlags | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO && !S_ISFIFO(st.st_mode)) {
      *why = std::strerror(errno);  // a device that is not there, not a fifo's reader
      return false;
    }
    return InPlace(file, fd, why);
  }
  // Every name of a file with several sees the new text only in place.
  if (exists && st.st_nlink > 1) {
    file->cutToLength = true;
    return InPlace(file, open(file->target.c_str(), inPlaceFlags | O_NOFOLLOW), why);
  }
  std::string pattern = TempPattern(file->target);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(why);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The mode a plain create would give, or the old file's owner, group and
  // mode (the mode after the owner: a change of owner clears set-id bits).
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  struct stat made;
  const bool sameOwner = !exists || (fstat(fd, &made) == 0 && made.st_uid == st.st_uid &&
                                     made.st_gid == st.st_gid);
  if (!sameOwner && fchown(fd, st.st_uid, st.st_gid) != 0) {
    close(fd);
    unlink(name.data());
    char note[160];
    std::snprintf(note, sizeof note,
                  "its owner %u:%u cannot be given to a new file by this user: written in "
                  "place, so a failed write leaves it incomplete",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
    file->inPlaceNote = note;
    file->cutToLength = true;
    return InPlace(file, open(file->target.c_str(), inPlaceFlags | O_NOFOLLOW), why);
  }
  fchmod(fd, mode);
  file->temp = name.data();
  file->tempFd = fd;
  NotePending(file->temp);
  return true;
}

bool CommitReplacement(FileReplacement *file, const std::string &text, std::string *why,
                       bool (*stopped)()) {
  if (file->temp.empty()) {
    bool interrupted = false;
    const bool regular = IsRegularFile(file->tempFd);
    const bool written = (!file->cutToLength || ftruncate(file->tempFd, 0) == 0) &&
                         WriteInPlace(file->tempFd, text, stopped, &interrupted) &&
                         (!regular || fsync(file->tempFd) == 0);
    const int saved = errno;
    const bool closed = close(file->tempFd) == 0;
    file->tempFd = -1;
    if (interrupted) {
      *why = "interrupted";
      return false;
    }
    if (!written || !closed) {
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
