// hexflash-gang from its command line to its exit status, so tests can run
// the checks before the first slot in-process.
#pragma once

int GangMain(int argc, char **argv);
