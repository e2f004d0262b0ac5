// Waiting on hexflash-sim --events FILE: a test that must act once a board
// has reached a state (received a command, gone quiet) waits for the line
// that proves it, never for a label on the output or a pause.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/file_text.h"

// Polls FILE until one of its lines makes FITS true; false once limitMs have
// passed (an upper bound that only catches a hang).
inline bool WaitForSimEvent(const std::string &path,
                            const std::function<bool(const std::string &)> &fits, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    for (const std::string &line : SplitLines(ReadFile(path))) {
      if (fits(line)) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The same for one whole line, such as "board 1 quiet from command 19".
inline bool WaitForSimEvent(const std::string &path, const std::string &line, int limitMs) {
  return WaitForSimEvent(path, [&](const std::string &got) { return got == line; }, limitMs);
}
