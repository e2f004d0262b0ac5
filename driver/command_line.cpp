#include "driver/command_line.h"

#include <cstring>

#include "base/characters.h"
#include "link/target_select.h"

namespace {

// Shown as the users of this tool have always seen it; opened with the
// separator of the system it runs on.
constexpr const char *kDefaultShownPath = "..\\blink\\Ex.hex";

// The words that ask for an operation other than programming, and whether
// a FILE comes before the IDs.
struct OperationWord {
  const char *word;
  Operation operation;
  bool takesFile;
};
const OperationWord kOperationWords[] = {
    {"--verify", Operation::kVerify, true},
    {"--read", Operation::kRead, true},
    {"--start", Operation::kStart, false},
};

// --verify FILE [ID [CHILD]], --read FILE [ID [CHILD]], --start [ID [CHILD]].
// A CHILD reaches the board through its parent, as mode w does.
ArgsResult TakeOperation(const OperationWord &op, int argc, char **argv, RunSettings *settings) {
  settings->operation = op.operation;
  int next = 2;
  if (op.takesFile) {
    if (argc < 3) return ArgsResult::kMissingFile;
    settings->shownPath = argv[2];
    settings->openPath = argv[2];
    next = 3;
  } else {
    settings->shownPath = nullptr;
    settings->openPath = nullptr;
  }
  if (argc > next + 2) return ArgsResult::kArgumentExceed;
  if (argc > next) settings->deviceID = ParseId(argv[next]);
  if (argc > next + 1) {
    settings->childID = ParseId(argv[next + 1]);
    settings->modeByte = MODE_CHILD;
  }
  return ArgsResult::kOk;
}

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
  settings->operation = Operation::kProgram;
  settings->modeByte = MODE_PROGRAM;
  settings->shownPath = kDefaultShownPath;
  settings->openPath = kDefaultOpenPath;
  settings->deviceID = DEFAULT_ID;
  settings->childID = DEFAULT_ID;
  if (argc < 1) return ArgsResult::kArgumentExceed;
  // Only as the first argument, and only these exact words: anything else
  // starting with '-' stays a refused mode letter.
  if (argc >= 2) {
    for (const OperationWord &op : kOperationWords) {
      if (std::strcmp(argv[1], op.word) == 0) return TakeOperation(op, argc, argv, settings);
    }
  }
  if (argc > 5) return ArgsResult::kArgumentExceed;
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

const char *OperationName(Operation operation) {
  switch (operation) {
    case Operation::kVerify:
      return "verify";
    case Operation::kRead:
      return "read";
    case Operation::kStart:
      return "start";
    case Operation::kProgram:
      break;
  }
  return "program";
}
