// A reader that closes its end of standard output early is not a reason to
// die mid-command: the write fails with EPIPE and the caller decides.
#pragma once

// POSIX: SIGPIPE ignored (Windows has none; the write fails already).
void IgnoreBrokenPipeSignal();
