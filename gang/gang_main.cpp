// hexflash-gang: programs many boards at once, one hexflash per slot, and
// reports each slot's result. Exit status 0 when every slot passed, 1 when
// any failed or the run was interrupted, 2 for a usage error.
#include "base/standard_descriptors.h"
#include "gang/gang_cli.h"

int main(int argc, char **argv) {
  // Before the log, the numbers file or a slot's pipe is opened.
  OpenClosedStandardDescriptors();
  return GangMain(argc, argv);
}
