#include "base/diagnostics.h"

#include <cstdio>

#include "base/console.h"
#include "base/live_line.h"
#include "base/shared_output.h"

namespace {

void (*recorder)(const std::string &text) = nullptr;

void Write(const std::string &text) {
  // Standard output's text so far goes first, so a file or terminal holding
  // both streams shows them in the order they were made. When that text
  // ended mid-line, this line starts on a fresh one there; a separate
  // standard error gets no empty lines.
  ClearLive();
  std::fflush(stdout);
  const bool freshLine = StdoutMidLine() && OutputsShareAFile();
  std::fprintf(stderr, "%shexflash: %s\n", freshLine ? "\n" : "", text.c_str());
  std::fflush(stderr);
  if (freshLine) StdoutLineBroken();
}

}  // namespace

void Diagnose(const std::string &text) {
  Write(text);
  if (recorder != nullptr) recorder(text);
}

void Trace(const std::string &text) { Write(text); }

void Diagnose(const std::string &subject, const std::string &cause) {
  Diagnose(subject + ": " + cause);
}

void SetDiagnosticRecorder(void (*record)(const std::string &text)) { recorder = record; }
