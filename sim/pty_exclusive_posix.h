// The exclusive flag a tool sets on a board's port outlives a tool killed
// outright (SIGKILL): the simulator's own descriptor keeps the tty alive, so
// later opens by unprivileged users are refused. These find and clear it.
#pragma once

// True when the tty behind fd has its exclusive flag set.
bool TtyIsExclusive(int fd);
// True when some process holds a flock on the file behind fd (every run of
// the tool holds one while it has the port open). Read from /proc/locks, so
// the check itself never takes the lock a tool may be about to take.
bool FileIsLocked(int fd);
void ClearTtyExclusive(int fd);
