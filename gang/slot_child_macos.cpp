// macOS has no parent-death signal and no close_range: an orphaned slot runs
// to its end there, and descriptors are closed one by one.
//
// Never compiled on this project's build and test machines (Linux, and
// MinGW for Windows): keep it in step with slot_child_linux.cpp by hand.
#include "gang/slot_child.h"

bool StopWithTheGang(pid_t) { return true; }

bool CloseAllFrom(int) { return false; }
