/*
 * Builds one timed text line from a call, its status name and an optional detail, and hands it to
 * Trace. SetCallTrace sets both the flag and time zero; TraceCall does not test the flag, so
 * callers check CallTraceOn first.
 */
#include "link/adapters/call_trace.h"

#include <chrono>
#include <cstdio>

#include "base/diagnostics.h"
#include "link/adapters/failure_words.h"

namespace {

bool tracing = false;
std::chrono::steady_clock::time_point start;

// Enough to tell a command header or a reply byte; a row's data is its count.
constexpr DWORD kShownBytes = 8;

}  // namespace

void SetCallTrace(bool on) {
  tracing = on;
  // Every call restarts the clock, even one that turns tracing off.
  start = std::chrono::steady_clock::now();
}

bool CallTraceOn() { return tracing; }

void TraceCall(const std::string &call, FT_STATUS status, const std::string &detail) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char when[32];
  std::snprintf(when, sizeof when, "%.3f s ", seconds);
  Trace(when + call + ": " + FtStatusName(status) + (detail.empty() ? "" : ", " + detail));
}

std::string TracedBytes(const void *bytes, DWORD count) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  std::string text = std::to_string(count) + (count == 1 ? " byte" : " bytes");
  for (DWORD i = 0; i < count && i < kShownBytes; ++i) {
    // Room for a space, two hex digits and the terminating null.
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", p[i]);
    text += hex;
  }
  if (count > kShownBytes) text += " ...";
  return text;
}
