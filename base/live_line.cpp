#include "base/live_line.h"

#include <cstdio>

#include "base/error_terminal.h"
#include "base/shared_output.h"

namespace {

size_t shown = 0;  // characters drawn and not yet taken back

// Backspaces and blanks, which every terminal and console takes; the
// cursor never leaves the line, so nothing scrolls.
void Put(char c, size_t n) {
  for (size_t i = 0; i < n; ++i) std::fputc(c, stderr);
}

}  // namespace

// Not while standard output goes into a pipe: its reader (| cat, | tee)
// may put the text on this very screen later, over the drawing, and then
// the screen holds neither stream's text as written.
bool LiveLineWanted() { return StderrIsTerminal() && !StdoutIsAPipe(); }

void ShowLive(const std::string &text, size_t stdoutColumn) {
  if (!LiveLineWanted()) return;
  ClearLive();
  // On a terminal of its own standard error starts at its first column.
  const size_t column = OutputsShareAFile() ? stdoutColumn : 0;
  const int reported = StderrColumns();
  const size_t columns = reported > 0 ? static_cast<size_t>(reported) : 80;
  // The last column stays free: a terminal would wrap there.
  if (column + 1 >= columns) return;
  const std::string fitted = text.substr(0, columns - 1 - column);
  if (fitted.empty()) return;
  std::fputs(fitted.c_str(), stderr);
  Put('\b', fitted.size());
  std::fflush(stderr);
  shown = fitted.size();
}

void ClearLive() {
  if (shown == 0) return;
  Put(' ', shown);
  Put('\b', shown);
  std::fflush(stderr);
  shown = 0;
}
