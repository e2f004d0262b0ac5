// The exit status a caller sees. By default hexflash's own: 1 when the
// operation completed, 0 otherwise. --status=posix (HEXFLASH_STATUS=posix):
// 0 completed, 1 failed, 2 the command line was refused.
#pragma once

#include <string>

// classic is the operation's 1 or 0; usageError when the command line was
// refused; answered when --help, --version or --list did what was asked
// (their own status is 0 all the same). statusWanted is the --status
// (HEXFLASH_STATUS) value: empty, posix, or another that is told and left.
int ExitStatus(int classic, bool usageError, bool answered, const std::string &statusWanted);

// A failed run's status, as ExitStatus gives it, without a word about a bad
// value: for an exit that cannot wait for the end (a second stop signal).
int FailedRunStatus(const std::string &statusWanted);
