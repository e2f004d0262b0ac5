#include "driver/command_line.h"

#include "base/characters.h"
#include "link/target_select.h"

namespace {

// Shown as the users of this tool have always seen it; opened with the
// separator of the system it runs on.
constexpr const char *kDefaultShownPath = "..\\blink\\Ex.hex";
#if defined(_WIN32)
constexpr const char *kDefaultOpenPath = "..\\blink\\Ex.hex";
#else
constexpr const char *kDefaultOpenPath = "../blink/Ex.hex";
#endif

}  // namespace

uint8_t ParseId(const char *text) {
  const char *p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Modulo 256 as we go, so no number of digits can overflow.
  unsigned value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFF;
  if (negative) value = (256 - value) & 0xFF;
  return static_cast<uint8_t>(value);
}

ArgsResult TakeSettings(int argc, char **argv, RunSettings *settings) {
  settings->modeByte = MODE_PROGRAM;
  settings->shownPath = kDefaultShownPath;
  settings->openPath = kDefaultOpenPath;
  settings->deviceID = DEFAULT_ID;
  settings->childID = DEFAULT_ID;
  if (argc < 1 || argc > 5) return ArgsResult::kArgumentExceed;
  if (argc == 1) return ArgsResult::kOk;

  // A mode letter alone keeps the default path.
  if (argc >= 3) {
    settings->shownPath = argv[2];
    settings->openPath = argv[2];
  }
  if (argc >= 4) settings->deviceID = ParseId(argv[3]);
  if (argc >= 5) settings->childID = ParseId(argv[4]);

  // Only the first character counts, lower case only.
  switch (argv[1][0]) {
    case 'p':
      settings->modeByte = MODE_PROGRAM;
      return ArgsResult::kOk;
    case 'w':
      settings->modeByte = MODE_CHILD;
      return ArgsResult::kOk;
    default:
      return ArgsResult::kUnknownMode;
  }
}
