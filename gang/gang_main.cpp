// hexflash-gang: programs many boards at once, one hexflash per slot, and
// reports each slot's result. Exit status 0 when every slot passed, 1 when
// any failed or the run was interrupted, 2 for a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gang/gang_options.h"
#include "gang/gang_platform.h"
#include "gang/gang_run.h"

namespace {

int UsageError(const std::string &reason) {
  std::fprintf(stderr, "hexflash-gang: %s\n%s", reason.c_str(), kGangUsage);
  return 2;
}

// --out DIR (made when missing), else a new folder named by date and time.
bool MakeOutDir(std::string *dir) {
  if (!dir->empty()) return MakeFolder(*dir, true);
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(name, sizeof name, "gang-%Y%m%d-%H%M%S", std::localtime(&now));
  for (int k = 1; k < 100; ++k) {
    *dir = k == 1 ? name : std::string(name) + "-" + std::to_string(k);
    if (MakeFolder(*dir, false)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  GangOptions options;
  std::string error;
  if (!ParseGangOptions(argc, argv, &options, &error)) return UsageError(error);
  if (options.help) {
    std::fputs(kGangUsage, stdout);
    return 0;
  }
  const std::vector<std::string> slots = SlotPorts(options);
  if (slots.empty()) {
    std::fprintf(stderr, "hexflash-gang: %s\n", kNoSlots);
    return 2;
  }
  const std::string tool = FindTool(argv[0]);
  std::string why;
  if (!ToolRunnable(tool, &why)) return UsageError("cannot run " + tool + ": " + why);
  std::string outDir = options.out;
  if (!MakeOutDir(&outDir)) {
    std::fprintf(stderr, "hexflash-gang: cannot create folder %s: %s\n", outDir.c_str(),
                 std::strerror(errno));
    return 2;
  }
  if (!CatchStopRequests()) {
    std::fprintf(stderr, "hexflash-gang: cannot catch stop signals: %s\n", std::strerror(errno));
    return 2;
  }
  return RunGang(options, slots, tool, outDir);
}
