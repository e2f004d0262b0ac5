#include <io.h>
#include <windows.h>

#include "base/error_terminal.h"

// A console, not a file or pipe: the drawing backspaces, which any console takes.
bool StderrIsTerminal() {
  static const bool terminal = _isatty(2) != 0;
  return terminal;
}

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}
