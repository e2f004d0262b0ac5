// hexflash-gang: programs many boards at once, one hexflash per slot, and
// reports each slot's result. Exit status 0 when every slot passed, 1 when
// any failed or the run was interrupted, 2 for a usage error.
#include <string>
#include <vector>

#include "base/standard_descriptors.h"
#include "gang/database_uri.h"
#include "gang/gang_cli.h"

int main(int argc, char **argv) {
  // Before the log, the numbers file or a slot's pipe is opened.
  OpenClosedStandardDescriptors();
  // The gang reads its own copy of the words; the ones other users can see
  // lose the passwords of the database URIs at once.
  std::vector<std::string> words(argv, argv + argc);
  std::vector<char *> copy;
  for (std::string &word : words) copy.push_back(&word[0]);
  copy.push_back(nullptr);
  for (int k = 1; k < argc; ++k) HidePasswordsInPlace(argv[k]);
  return GangMain(argc, copy.data());
}
