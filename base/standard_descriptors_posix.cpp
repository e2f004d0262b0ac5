#include "base/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool closedAtStart[3] = {false, false, false};

bool Closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

}  // namespace

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!Closed(fd)) continue;
    closedAtStart[fd] = true;
    // The lowest free number is this one, as those below are open by now.
    // Not inherited: a program started from here (hexflash-sim's command)
    // gets the descriptor closed, as it was given.
    const int null = open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      close(null);
    }
  }
}

bool ClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }
