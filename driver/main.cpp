// Placeholder entry until the command line lands.
#include <cstdio>
int main() {
  std::printf("hexflash " HEXFLASH_VERSION "\n");
  return 0;
}
