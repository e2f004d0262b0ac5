/*
 * Queries and clears a tty's exclusive flag, and looks for locks on its file; when an answer is
 * unavailable, both checks return true.
 */
#include "sim/pty_exclusive_posix.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>

bool TtyIsExclusive(int fd) {
#if defined(TIOCGEXCL)
  int on = 0;
  return ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
#else
  (void)fd;
  return true;  // cannot ask: treat as set, the lock check decides
#endif
}

bool FileIsLocked(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return true;
  std::FILE *locks = std::fopen("/proc/locks", "r");
  if (locks == nullptr) return true;  // unknown: leave the flag alone
  char id[64];
  // Lock lines name a file as major:minor:inode, the device numbers in hex. The surrounding spaces
  // keep inode 12 from matching 123.
  std::snprintf(id, sizeof id, " %02x:%02x:%lu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  char line[256];
  bool locked = false;
  while (!locked && std::fgets(line, sizeof line, locks) != nullptr) {
    locked = std::strstr(line, id) != nullptr;
  }
  std::fclose(locks);
  return locked;
}

void ClearTtyExclusive(int fd) { ioctl(fd, TIOCNXCL); }
