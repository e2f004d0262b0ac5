#include "base/console.h"

#include "base/live_line.h"
#include "base/standard_descriptors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void (*failLineRecorder)(const char *text) = nullptr;
void (*outputLostHandler)() = nullptr;
bool outputLost = false;
int outputError = 0;  // the first failed flush's errno

void FlushStdout() {
  if (std::fflush(stdout) == 0) return;
  if (outputError == 0) outputError = errno;
  if (errno != EPIPE || outputLost) return;
  outputLost = true;
  if (outputLostHandler != nullptr) outputLostHandler();
}

// What was last put on standard output did not end its line: a mark, a
// label, a stage's closing space.
bool midLine = false;

// Characters since the last line break, for a live line drawn after them.
size_t column = 0;

void Track(const char *text) {
  const size_t n = std::strlen(text);
  if (n > 0) midLine = text[n - 1] != '\n';
  const char *lineStart = std::strrchr(text, '\n');
  column = lineStart != nullptr ? std::strlen(lineStart + 1) : column + n;
}

// -q: nothing is written but the failure line; the line under way is held
// so that a run which completes can show its last one.
bool quiet = false;
bool quietFailed = false;
std::string held;

void Emit(const char *text) {
  if (!quiet) {
    ClearLive();
    std::fputs(text, stdout);
    Track(text);
    return;
  }
  held += text;
  if (held.size() < 2) return;
  const size_t cut = held.find_last_of('\n', held.size() - 2);
  if (cut != std::string::npos) held.erase(0, cut + 1);
}

void PrintArgs(const char *format, va_list args) {
  char text[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n >= 0 && static_cast<size_t>(n) >= sizeof text) {
    // A long path: formatted again into room of its size.
    std::vector<char> longer(static_cast<size_t>(n) + 1);
    std::vsnprintf(longer.data(), longer.size(), format, again);
    Emit(longer.data());
  } else if (n > 0) {
    Emit(text);
  }
  va_end(again);
}

}  // namespace

void Say(const char *text) {
  Emit(text);
  FlushStdout();
}

void Sayf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  PrintArgs(format, args);
  va_end(args);
  FlushStdout();
}

void Print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  PrintArgs(format, args);
  va_end(args);
}

void Flush() { FlushStdout(); }

uint32_t MarkStep(uint32_t fullUnits) { return fullUnits / 10 + 1; }

void Mark() { Say("*"); }

void MarkUnit(uint32_t unitNumber, uint32_t step) {
  if (unitNumber % step == 0) Mark();
}

void FailLine(const char *prefix, const char *text) {
  ClearLive();
  column = 0;
  if (quiet) {
    // The line alone: without the break that took it off a line of marks,
    // nor the empty line after a text that ends in a break of its own.
    if (prefix[0] == '\n') ++prefix;
    quietFailed = true;
    held.clear();
    std::printf("%s%.*s\n", prefix, static_cast<int>(std::strcspn(text, "\n")), text);
  } else {
    std::printf("%s%s\n", prefix, text);
  }
  midLine = false;
  FlushStdout();
  if (failLineRecorder != nullptr) failLineRecorder(text);
}

void SetFailLineRecorder(void (*record)(const char *text)) { failLineRecorder = record; }

void SetOutputLostHandler(void (*handler)()) { outputLostHandler = handler; }

void SetQuietOutput() { quiet = true; }

void QuietEnd() {
  if (!quiet || quietFailed || held.empty()) return;
  // A stage's live line, which no output of a quiet run took back.
  ClearLive();
  std::fputs(held.c_str(), stdout);
  held.clear();
  FlushStdout();
}

bool StdoutMidLine() { return midLine; }

void StdoutLineBroken() {
  midLine = false;
  column = 0;
}

size_t StdoutColumn() { return column; }

bool StdoutDelivered(int *error) {
  FlushStdout();
  if (ClosedAtStart(1)) {
    *error = EBADF;
    return false;
  }
  if (outputError == 0 && std::ferror(stdout)) outputError = EIO;
  *error = outputError;
  return outputError == 0;
}
