// The exit status a caller sees. By default hexflash's own: 1 when the
// operation completed, 0 otherwise. --status=posix (HEXFLASH_STATUS=posix):
// 0 completed, 1 failed, 2 the command line was refused.
#pragma once

// classic is the operation's 1 or 0; usageError when the command line was
// refused; answered when --help, --version or --list did what was asked
// (their own status is 0 all the same).
int ExitStatus(int classic, bool usageError, bool answered);
