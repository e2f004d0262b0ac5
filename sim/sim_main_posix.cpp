// hexflash-sim: simulated boards on pseudo-terminals. Runs a command with
// HEXFLASH_PORTS naming the boards' ports, serves them until it exits, then
// reports what each board saw and exits with the command's status.
#include <cstdio>

#include "base/standard_descriptors.h"
#include "sim/sim_host_posix.h"
#include "sim/sim_options.h"

int main(int argc, char **argv) {
  // Before the first pty is opened.
  OpenClosedStandardDescriptors();
  SimOptions opts;
  bool help = false;
  if (!ParseSimOptions(argc, argv, &opts, &help)) {
    if (!help) return kSimBadUsage;
    std::fputs(kSimUsage, stdout);
    return 0;
  }
  SimHost host;
  if (!SetUpSimHost(opts, &host)) return kSimBadUsage;
  CatchSignals(host);
  int status = 0;
  if (opts.serve) {
    ServeMode(&host, opts.baud);
  } else if (!CommandMode(&host, opts, &status)) {
    return kSimBadUsage;
  }
  return FinishSimHost(&host, status);
}
