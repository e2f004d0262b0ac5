#include "sim/dump_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/hex_dump.h"

namespace {

bool Fail(std::string *why, const std::string &path) {
  *why = "cannot write " + path + ": " + std::strerror(errno);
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

}  // namespace

bool PrepareDumpFile(const std::string &path, DumpFile *dump, std::string *why) {
  dump->path = path;
  dump->target = path;
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A link keeps pointing where it did: the file it names is replaced,
    // not the link. A dangling one is written through, as a create would.
    char *resolved = exists ? realpath(path.c_str(), nullptr) : nullptr;
    if (resolved == nullptr) {
      if (exists && access(path.c_str(), W_OK) != 0) return Fail(why, path);
      return true;
    }
    dump->target = resolved;
    std::free(resolved);
  }
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return Fail(why, path);
  }
  // A device or a fifo is written where it is: renaming over it would
  // replace it with a plain file.
  if (exists && !S_ISREG(st.st_mode)) {
    if (access(path.c_str(), W_OK) != 0) return Fail(why, path);
    return true;
  }
  if (exists && access(path.c_str(), W_OK) != 0) return Fail(why, path);
  std::string pattern = Folder(dump->target) + "/." + Name(dump->target) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(why, path);
  // The mode a plain create would give, or the one the old file had.
  mode_t mode = exists ? (st.st_mode & 07777) : 0;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  dump->temp = name.data();
  dump->tempFd = fd;
  return true;
}

bool CommitDumpFile(DumpFile *dump, const ProgramImage &memory, std::string *why) {
  if (dump->temp.empty()) {
    std::FILE *f = std::fopen(dump->path.c_str(), "w");
    if (f == nullptr || !WriteHexDump(memory, f)) return Fail(why, dump->path);
    return true;
  }
  std::FILE *f = fdopen(dump->tempFd, "w");
  if (f == nullptr) {
    const int saved = errno;
    AbandonDumpFile(dump);
    errno = saved;
    return Fail(why, dump->path);
  }
  dump->tempFd = -1;  // the stream owns it now
  if (!WriteHexDump(memory, f) || rename(dump->temp.c_str(), dump->target.c_str()) != 0) {
    const int saved = errno;
    AbandonDumpFile(dump);
    errno = saved;
    return Fail(why, dump->path);
  }
  dump->temp.clear();
  return true;
}

void AbandonDumpFile(DumpFile *dump) {
  if (dump->tempFd >= 0) close(dump->tempFd);
  dump->tempFd = -1;
  if (!dump->temp.empty()) unlink(dump->temp.c_str());
  dump->temp.clear();
}
