#include "base/console.h"

#include <cstdarg>
#include <cstdio>

namespace {

void (*failLineRecorder)(const char *text) = nullptr;

}  // namespace

void Say(const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void Sayf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void Print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void Flush() { std::fflush(stdout); }

uint32_t MarkStep(uint32_t fullUnits) { return fullUnits / 10 + 1; }

void Mark() { Say("*"); }

void MarkUnit(uint32_t unitNumber, uint32_t step) {
  if (unitNumber % step == 0) Mark();
}

void FailLine(const char *prefix, const char *text) {
  std::printf("%s%s\n", prefix, text);
  std::fflush(stdout);
  if (failLineRecorder != nullptr) failLineRecorder(text);
}

void SetFailLineRecorder(void (*record)(const char *text)) { failLineRecorder = record; }
