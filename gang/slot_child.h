// What a slot's child does before exec that only some kernels offer.
#pragma once

#include <sys/types.h>

// The child stops, as an interrupted run does, when the gang dies (even of
// SIGKILL). False when the gang is already gone: the child must not run.
bool StopWithTheGang(pid_t gang);
// Closes every descriptor from first up in one call; false where the kernel
// has no such call, and the caller closes them one by one.
bool CloseAllFrom(int first);
