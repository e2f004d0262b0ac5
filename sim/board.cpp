// The resident loader as a byte-driven state machine. The board keeps its
// own copy of the protocol's byte values on purpose: it plays the other side
// of the link and must not inherit a mistake from the tool's headers.
#include "sim/board.h"

#include <cstdio>

namespace {

constexpr uint8_t kModeProgram = 0x1E;
constexpr uint8_t kModeChild = 0x1F;
constexpr uint8_t kChildReady = 0x1E;
constexpr uint8_t kChildAbsent = 0x00;
constexpr uint8_t kNotThisBoard = 0x00;

constexpr uint8_t kErase = 0x15;
constexpr uint8_t kWrite = 0x16;
constexpr uint8_t kRead = 0x17;
constexpr uint8_t kRun = 0x18;
constexpr uint8_t kAck = 'a';
constexpr uint8_t kNak = 'b';

constexpr uint32_t kBlockSlots = 64;

bool IsMode(uint8_t b) { return b == kModeProgram || b == kModeChild; }
bool IsCommand(uint8_t b) { return b >= kErase && b <= kRun; }

void EraseSlots(ProgramImage *memory, uint32_t first, uint32_t count) {
  for (uint32_t a = first; a < first + count; ++a) memory->slot[a] = ErasedSlot(a);
}

BoardCommand::Op OpOf(uint8_t command) {
  switch (command) {
    case kErase: return BoardCommand::Op::Erase;
    case kWrite: return BoardCommand::Op::Write;
    case kRead: return BoardCommand::Op::Read;
    default: return BoardCommand::Op::Run;
  }
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

struct Board::State {
  enum class Phase { Idle, ChildId, Selected, Header, WriteData };
  enum class Run { Loader, Held, Application };

  BoardConfig config;
  ProgramImage memory;
  BoardStats stats;
  std::vector<BoardCommand> commands;
  std::vector<uint8_t> *out = nullptr;
  uint32_t receives = 0;     // Receive calls so far
  uint32_t dataReceive = 0;  // the last one that brought write data

  Phase phase = Phase::Idle;
  bool hasPending = false;  // a byte that may be the device ID of a greeting
  uint8_t pending = 0;

  uint8_t command = 0;
  uint8_t header[4] = {};
  size_t headerLen = 0;
  size_t headerNeed = 0;
  uint32_t rowAddr = 0;
  uint32_t rowCount = 0;
  uint32_t dataPos = 0;  // bytes of the write row received so far
  uint8_t dataLow = 0;

  uint32_t commandNumber = 0;
  bool quiet = false;
  bool hungUp = false;

  bool noteEvents = false;
  std::vector<std::string> events;

  void Note(const std::string &event) {
    if (noteEvents) events.push_back(event);
  }
  std::string Numbered() const { return "command " + std::to_string(commandNumber); }

  Run run = Run::Loader;
  unsigned lines = 0;
  uint64_t now = 0;          // microseconds, the host's clock
  bool windowOpen = false;   // the loader gives up at windowEnd unless greeted
  uint64_t windowEnd = 0;

  void OpenWindow() {
    windowOpen = config.windowMs != 0;
    windowEnd = now + static_cast<uint64_t>(config.windowMs) * 1000;
  }

  void CheckWindow() {
    if (run == Run::Loader && windowOpen && now >= windowEnd) {
      run = Run::Application;
      windowOpen = false;
    }
  }

  // A restart forgets whatever the loader was in the middle of.
  void ClearSession() {
    phase = Phase::Idle;
    hasPending = false;
    headerLen = 0;
    dataPos = 0;
    quiet = false;
  }

  void SetLines(unsigned asserted) {
    lines = asserted;
    if (config.resetLine == 0) return;
    const bool held = (asserted & config.resetLine) != 0;
    if (held && run != Run::Held) {
      run = Run::Held;
      windowOpen = false;
      ClearSession();
    } else if (!held && run == Run::Held) {
      ++stats.restarts;
      const bool loader = config.bootLine == 0 || (asserted & config.bootLine) != 0;
      run = loader ? Run::Loader : Run::Application;
      if (loader) OpenWindow();
    }
  }

  // As a run killed right after a write header leaves the loader: a whole
  // row of data still to come.
  void StartMidRow() {
    command = kWrite;
    headerNeed = 4;
    rowAddr = 0;
    rowCount = 64;
    dataPos = 0;
    commands.push_back({BoardCommand::Op::Write, rowAddr, rowCount});
    phase = Phase::WriteData;
  }

  void Put(uint8_t b) { out->push_back(b); }

  void DropPending() {
    if (hasPending) ++stats.strayBytes;
    hasPending = false;
  }

  void Feed(uint8_t b) {
    // A hung or unplugged loader takes bytes and does nothing with them, and
    // so does a board in reset or in its application.
    if (hungUp || quiet || run != Run::Loader) return;
    switch (phase) {
      case Phase::Idle:
        AtBoundary(b, false);
        break;
      case Phase::Selected:
        AtBoundary(b, true);
        break;
      case Phase::ChildId:
        AnswerChild(b);
        break;
      case Phase::Header:
        header[headerLen++] = b;
        if (headerLen == headerNeed) Execute();
        break;
      case Phase::WriteData:
        TakeWriteByte(b);
        break;
    }
  }

  // Between commands. A greeting (any byte, then a mode byte) is recognised
  // here even after selection, so a board left mid-session by an aborted run
  // answers the next run; a byte that fits nothing is stray.
  void AtBoundary(uint8_t b, bool selected) {
    if (selected && IsCommand(b)) {
      DropPending();
      StartCommand(b);
      return;
    }
    if (hasPending && IsMode(b)) {
      hasPending = false;
      Greet(pending, b);
      return;
    }
    DropPending();
    pending = b;
    hasPending = true;
  }

  void Greet(uint8_t id, uint8_t mode) {
    phase = Phase::Idle;
    commands.clear();  // one session's log, so a long-serving board stays small
    if (config.silent) return;
    bool match = id == config.id;
    uint8_t answer = config.reply >= 0 ? static_cast<uint8_t>(config.reply)
                                       : (match ? mode : kNotThisBoard);
    Put(answer);
    if (match && answer == mode) {
      phase = (mode == kModeChild) ? Phase::ChildId : Phase::Selected;
      windowOpen = false;  // greeted in time: the loader stays
      if (phase == Phase::Selected) Note("selected");
    }
  }

  void AnswerChild(uint8_t childId) {
    if (config.child >= 0 && childId == config.child) {
      Put(kChildReady);
      phase = Phase::Selected;
      Note("selected child " + std::to_string(childId));
    } else {
      Put(kChildAbsent);
      phase = Phase::Idle;
    }
  }

  void StartCommand(uint8_t b) {
    command = b;
    headerLen = 0;
    headerNeed = (b == kErase) ? 2 : (b == kRun) ? 0 : 4;
    phase = Phase::Header;
    if (headerNeed == 0) Execute();
  }

  uint32_t HeaderWord(size_t at) const {
    return static_cast<uint32_t>(header[at]) | (static_cast<uint32_t>(header[at + 1]) << 8);
  }

  void Refuse() {
    Note("refused " + Numbered());
    Put(kNak);
    ++stats.commandsRefused;
    phase = Phase::Selected;
  }

  // A command is complete once its header is in; faults fire here, so the
  // tool has sent the whole header and is waiting for the first answer.
  void Execute() {
    ++commandNumber;
    Log();
    phase = Phase::Selected;
    if (commandNumber == config.hangup) {
      hungUp = true;
      Note("hung up at " + Numbered());
      return;
    }
    if (commandNumber == config.quiet) {
      quiet = true;
      Note("quiet from " + Numbered());
      return;
    }
    if (commandNumber == config.nak) {
      Refuse();
      return;
    }
    switch (command) {
      case kErase: {
        // Flash erases whole pages: the block that holds the address.
        uint32_t first = HeaderWord(0) / kBlockSlots * kBlockSlots;
        EraseSlots(&memory, first, kBlockSlots);
        ++stats.blocksErased;
        Put(kAck);
        break;
      }
      case kWrite:
        rowAddr = HeaderWord(0);
        rowCount = HeaderWord(2);
        // A row past the end of memory is refused before any data is taken.
        if (rowAddr + rowCount > kImageSlots) {
          Refuse();
          break;
        }
        Put(kAck);
        dataPos = 0;
        if (rowCount == 0) {
          FinishWrite();
        } else {
          phase = Phase::WriteData;
        }
        break;
      case kRead:
        Read(HeaderWord(0), HeaderWord(2));
        break;
      case kRun:
        // The new program starts; the loader is left until the next greeting.
        stats.runReceived = true;
        phase = Phase::Idle;
        break;
    }
  }

  void Log() {
    BoardCommand c{OpOf(command)};
    if (headerNeed >= 2) c.address = HeaderWord(0);
    if (headerNeed == 4) c.count = HeaderWord(2);
    commands.push_back(c);
    static const char *const kNames[] = {"erase", "write", "read", "run"};
    std::string event = Numbered() + " " + kNames[static_cast<int>(c.op)];
    if (headerNeed >= 2) event += " " + Hex(c.address);
    if (headerNeed == 4) event += " " + std::to_string(c.count);
    Note(event);
  }

  void TakeWriteByte(uint8_t b) {
    if (dataReceive != receives) {
      dataReceive = receives;
      ++commands.back().dataPieces;
    }
    if (dataPos % 2 == 0) {
      dataLow = b;
    } else {
      uint16_t value = static_cast<uint16_t>(dataLow | (b << 8));
      // Flash programming only clears bits; only an erase sets them again.
      memory.slot[rowAddr + dataPos / 2] &= value;
    }
    ++dataPos;
    if (dataPos == 2 * rowCount) FinishWrite();
  }

  void FinishWrite() {
    Note("row " + Hex(rowAddr) + " written");
    Put(kAck);
    ++stats.rowsWritten;
    phase = Phase::Selected;
  }

  void Read(uint32_t addr, uint32_t count) {
    if (addr + count > kImageSlots) {
      Refuse();
      return;
    }
    for (uint32_t a = addr; a < addr + count; ++a) {
      auto bad = config.corrupt.find(a);
      uint16_t v = (bad != config.corrupt.end()) ? bad->second : memory.slot[a];
      Put(static_cast<uint8_t>(v & 0xFF));
      Put(static_cast<uint8_t>(v >> 8));
    }
    Put(kAck);
    ++stats.rowsRead;
  }
};

Board::Board(const BoardConfig &config) : state_(new State) {
  state_->config = config;
  if (config.load != nullptr) {
    state_->memory = *config.load;
  } else {
    EraseSlots(&state_->memory, 0, kImageSlots);
  }
  if (config.startsInApp) {
    state_->run = State::Run::Application;
  } else {
    state_->OpenWindow();
  }
  if (config.midRow) state_->StartMidRow();
}

Board::~Board() = default;

void Board::Receive(const uint8_t *data, size_t size, std::vector<uint8_t> *out) {
  state_->out = out;
  ++state_->receives;
  state_->CheckWindow();
  for (size_t i = 0; i < size; ++i) state_->Feed(data[i]);
  state_->out = nullptr;
}

bool Board::HungUp() const { return state_->hungUp; }

void Board::SetClock(uint64_t microseconds) {
  state_->now = microseconds;
  state_->CheckWindow();
}

void Board::SetLines(unsigned asserted) { state_->SetLines(asserted); }

bool Board::InLoader() const { return state_->run == State::Run::Loader; }
const ProgramImage &Board::Memory() const { return state_->memory; }
const BoardStats &Board::Stats() const { return state_->stats; }
const BoardConfig &Board::Config() const { return state_->config; }
const std::vector<BoardCommand> &Board::Commands() const { return state_->commands; }

void Board::NoteEvents() { state_->noteEvents = true; }

std::vector<std::string> Board::TakeEvents() {
  std::vector<std::string> taken;
  taken.swap(state_->events);
  return taken;
}
