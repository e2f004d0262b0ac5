#include "base/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

void (*failLineRecorder)(const char *text) = nullptr;
void (*outputLostHandler)() = nullptr;
bool outputLost = false;

void FlushStdout() {
  if (std::fflush(stdout) == 0 || errno != EPIPE || outputLost) return;
  outputLost = true;
  if (outputLostHandler != nullptr) outputLostHandler();
}

}  // namespace

void Say(const char *text) {
  std::fputs(text, stdout);
  FlushStdout();
}

void Sayf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  FlushStdout();
}

void Print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void Flush() { FlushStdout(); }

uint32_t MarkStep(uint32_t fullUnits) { return fullUnits / 10 + 1; }

void Mark() { Say("*"); }

void MarkUnit(uint32_t unitNumber, uint32_t step) {
  if (unitNumber % step == 0) Mark();
}

void FailLine(const char *prefix, const char *text) {
  std::printf("%s%s\n", prefix, text);
  FlushStdout();
  if (failLineRecorder != nullptr) failLineRecorder(text);
}

void SetFailLineRecorder(void (*record)(const char *text)) { failLineRecorder = record; }

void SetOutputLostHandler(void (*handler)()) { outputLostHandler = handler; }
