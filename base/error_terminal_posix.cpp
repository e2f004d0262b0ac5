/*
 * Asks descriptor 2 once for its kind but afresh for its width, so a resize shows.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "base/error_terminal.h"

bool StderrIsTerminal() {
  static const bool terminal = isatty(2) != 0;
  return terminal;
}

int StderrColumns() {
  struct winsize size;
  if (ioctl(2, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}
