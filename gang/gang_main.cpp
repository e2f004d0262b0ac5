// hexflash-gang: programs many boards at once, one hexflash per slot, and
// reports each slot's result. Exit status 0 when every slot passed, 1 when
// any failed or the run was interrupted, 2 for a usage error.
#include "gang/gang_cli.h"

int main(int argc, char **argv) { return GangMain(argc, argv); }
