// The moment between the gang's fork and hexflash's first handler,
// stretched: says "waiting", sleeps a second with its signals as it got
// them, then becomes the real hexflash. A stop that comes meanwhile ends it
// at once, unless it is held back.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

int main(int, char **argv) {
  std::fputs("waiting\n", stdout);
  std::fflush(stdout);
  timespec left = {1, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  char tool[] = HEXFLASH_BINARY_DIR "/hexflash";
  argv[0] = tool;
  execv(tool, argv);
  std::perror(tool);
  return 127;
}
