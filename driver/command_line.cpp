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
  int maxIds;
};
const OperationWord kOperationWords[] = {
    {"--verify", Operation::kVerify, true, 2},
    {"--read", Operation::kRead, true, 2},
    {"--start", Operation::kStart, false, 2},
    {"--check", Operation::kCheck, true, 0},
};

void TakeId(const char *text, uint8_t *id, const char **shown) {
  *id = ParseId(text);
  *shown = text;
}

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
  if (argc > next + op.maxIds) return ArgsResult::kArgumentExceed;
  if (argc > next) TakeId(argv[next], &settings->deviceID, &settings->deviceIdText);
  if (argc > next + 1) {
    TakeId(argv[next + 1], &settings->childID, &settings->childIdText);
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

bool IdIsPlain(const char *text) {
  unsigned value = 0;
  const char *p = text;
  for (; *p >= '0' && *p <= '9' && value <= 255; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
  return p != text && *p == '\0' && value <= 255;
}

ArgsResult TakeSettings(int argc, char **argv, RunSettings *settings) {
  settings->operation = Operation::kProgram;
  settings->modeByte = MODE_PROGRAM;
  settings->shownPath = kDefaultShownPath;
  settings->openPath = kDefaultOpenPath;
  settings->deviceID = DEFAULT_ID;
  settings->childID = DEFAULT_ID;
  settings->deviceIdText = nullptr;
  settings->childIdText = nullptr;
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
  if (argc >= 4) TakeId(argv[3], &settings->deviceID, &settings->deviceIdText);
  if (argc >= 5) TakeId(argv[4], &settings->childID, &settings->childIdText);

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
    case Operation::kCheck:
      return "check";
    case Operation::kProgram:
      break;
  }
  return "program";
}
