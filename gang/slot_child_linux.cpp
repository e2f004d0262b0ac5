#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "gang/slot_child.h"

bool StopWithTheGang(pid_t gang) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The gang may have died before the request took effect.
  return getppid() == gang;
}

bool CloseAllFrom(int first) {
#if defined(SYS_close_range)
  return syscall(SYS_close_range, first, ~0u, 0) == 0;
#else
  (void)first;
  return false;
#endif
}
