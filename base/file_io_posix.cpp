#include "base/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "base/standard_descriptors.h"

namespace {

std::string Joined(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void PushParts(const std::string &path, std::deque<std::string> *parts) {
  std::vector<std::string> split;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) split.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  parts->insert(parts->begin(), split.begin(), split.end());
}

bool AllDigits(const std::string &text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t k = from; k < to; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

// "/proc/PID/fd" or "/proc/PID/task/TID/fd": a folder whose links are open
// descriptors, not paths. The PID, or -1 for any other folder.
long DescriptorFolderPid(const std::string &folder) {
  const std::string proc = "/proc/";
  if (folder.compare(0, proc.size(), proc) != 0) return -1;
  const size_t pidEnd = folder.find('/', proc.size());
  if (pidEnd == std::string::npos || !AllDigits(folder, proc.size(), pidEnd)) return -1;
  const std::string rest = folder.substr(pidEnd);
  const bool own = rest == "/fd";
  const bool task = rest.compare(0, 6, "/task/") == 0 && rest.size() > 9 &&
                    rest.compare(rest.size() - 3, 3, "/fd") == 0 &&
                    AllDigits(rest, 6, rest.size() - 3);
  if (!own && !task) return -1;
  return std::strtol(folder.c_str() + proc.size(), nullptr, 10);
}

// The rule of the kernel's protected_symlinks.
bool MayFollow(const struct stat &link, const std::string &folder) {
  struct stat dir;
  if (stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

}  // namespace

bool LookUpPath(const char *path, PathLookup *found) {
  *found = PathLookup();
  std::string done = path[0] == '/' ? "/" : "";
  std::deque<std::string> parts;
  PushParts(path, &parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    if (part == ".") {
      // "file/." asks for a folder as "file/" does: kept for the open to refuse.
      struct stat here;
      if (!done.empty() && lstat(done.c_str(), &here) == 0 && !S_ISDIR(here.st_mode)) {
        done = Joined(done, part);
      }
      continue;
    }
    // What is already looked up holds no link, so ".." means what it says.
    const std::string folder = done;
    const std::string next = Joined(folder, part);
    done = next;
    if (part == "..") continue;
    struct stat st;
    // Not there: the rest as given, for the open to judge.
    if (lstat(next.c_str(), &st) != 0) break;
    if (!S_ISLNK(st.st_mode)) continue;
    const long pid = DescriptorFolderPid(folder);
    if (pid >= 0) {
      found->descriptorLink = true;
      if (pid == static_cast<long>(getpid()) && AllDigits(part, 0, part.size())) {
        found->descriptor = std::atoi(part.c_str());
      }
      // Closed when the tool started, it now stands in on the null device.
      if (ClosedAtStart(found->descriptor)) {
        errno = EBADF;
        return false;
      }
      break;
    }
    if (!MayFollow(st, folder)) {
      errno = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    const ssize_t size = readlink(next.c_str(), target, sizeof target - 1);
    // Left for the open to refuse as the system does.
    if (size <= 0 || ++links > 40) break;
    target[size] = '\0';
    done = target[0] == '/' ? "/" : folder;
    PushParts(target, &parts);
  }
  for (const std::string &part : parts) done = Joined(done, part);
  if (done.empty()) done = ".";
  // "file/" still asks for a folder.
  const size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '/' && done.back() != '/') done += '/';
  found->resolved = done;
  return true;
}

bool IsRegularFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::FILE *OpenForReading(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE *file = fdopen(fd, "r");
  if (file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

int OpenForAppend(const char *path) {
  // O_NONBLOCK only for the open: a fifo without a reader fails at once
  // instead of hanging the run before its first byte.
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  // In a shared folder a link from someone else could aim the record at
  // any file we may write: every link in the path is checked, and the path
  // opened has none left (a descriptor's excepted) that could be swapped in.
  PathLookup found;
  if (!LookUpPath(path, &found)) return -1;
  // "NAME/" is a folder's name, which takes no record. With O_CREAT the
  // system says EISDIR even when NAME is a plain file: stat tells which.
  if (found.resolved.back() == '/') {
    struct stat st;
    if (stat(found.resolved.c_str(), &st) == 0) errno = EISDIR;
    return -1;
  }
  const int fd = open(found.resolved.c_str(), flags | (found.descriptorLink ? 0 : O_NOFOLLOW), 0666);
  if (fd < 0) return -1;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int CreateNewFile(const char *path) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool AppendWhole(int fd, const char *data, size_t size) {
  const bool regular = IsRegularFile(fd);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool locked = false;
  while (regular && !locked) {
    locked = fcntl(fd, F_SETLKW, &lock) == 0;
    if (!locked && errno != EINTR) break;  // a file system without locks: as before
  }
  size_t done = 0;
  int failures = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      failures = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A short write sets no errno; the retry of the rest says why.
    if (n == 0) errno = EIO;
    if (++failures < 2 && n < 0 && errno == EAGAIN) continue;
    break;
  }
  const int saved = errno;
  if (done < size && regular && done > 0) {
    // Appending leaves the offset just past our last byte. Only when the
    // file still ends there: a writer that takes no lock may have added a
    // line after ours, which is not ours to cut.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat now;
    if (end >= static_cast<off_t>(done) && fstat(fd, &now) == 0 && now.st_size == end) {
      (void)!ftruncate(fd, end - static_cast<off_t>(done));
    }
  }
  if (locked) {
    lock.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lock);
  }
  errno = saved;
  return done == size;
}

void CloseFile(int fd) { close(fd); }
