// A D2XX-shaped library whose adapters are simulated boards. The tool loads it
// in place of the vendor's library (HEXFLASH_D2XX_LIBRARY, or ftd2xx.dll next
// to hexflash.exe) and programs the boards through the same seven calls, and
// the optional ones the vendor's library has too (FT_SetLatencyTimer,
// FT_Purge, FT_ResetDevice, FT_SetBaudRate, FT_SetDataCharacteristics,
// FT_SetFlowControl, FT_SetChars) and the control-line calls (FT_SetDtr,
// FT_ClrDtr, FT_SetRts, FT_ClrRts, FT_SetBreakOn, FT_SetBreakOff), which
// drive the wiring of boards set reset=, boot=, window= and app.
//
//   HEXFLASH_STUB_BOARDS  boards separated by ';', each in hexflash-sim --board
//                         settings ("id=3,child=7;corrupt=5:0"); unset or empty:
//                         no boards. Also the stand-in's own settings: baud=N
//                         (the rate the chip starts at, default 9600),
//                         serial=SN (default SB00000K for board K), noserial
//                         (a blank serial number), reset=unsupported, stale=N, busy, list=STATUS and
//                         uart=N (see hexflash-sim(1)).
//   HEXFLASH_STUB_DUMP    optional FILE: each FT_Close writes that board's memory
//                         to FILE as Intel HEX (as hexflash-sim --dump does);
//                         with several boards to FILE.K, K the board's index
//                         from 0.
//
// Everything happens inside the caller's process and nothing ever sleeps:
// time is a virtual clock per open adapter. FT_Write moves it on by the
// bytes' time on the wire at the line's rate, FT_Read to the moment the
// adapter model (latency timer, 62-byte packets, event character) hands over
// the last byte asked for, or by the read time-out when no more are coming
// (it then returns a short count). The tool's own waits are not seen, except
// after a control-line call: the real time until the adapter's next call is
// added, so the waits of a reset sequence count on the board's clock. Each
// FT_Close prints on standard error
//   ftd2xx stand-in: board K modelled S.SSS s, wire S.SSS s
// (K from 1; wire: the same bytes both ways at the line rate, no adapter
// delay), the time since that adapter's FT_Open.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/adapter_model.h"
#include "sim/board.h"
#include "sim/hex_dump.h"

// The library's own view of the calls: 32-bit counts and statuses, opaque handles.
// Deliberately not the tool's adapter header, which declares the same names with
// C++ linkage.
typedef uint32_t StubDword;
typedef StubDword StubStatus;
typedef void *StubHandle;

// STUB_CALL, the calls' calling convention (WINAPI on Windows), comes from
// the build, and so does the list of exports.

namespace {

// The vendor's documented status values and list flag.
constexpr StubStatus kOk = 0;
constexpr StubStatus kInvalidHandle = 1;
constexpr StubStatus kDeviceNotFound = 2;
constexpr StubStatus kDeviceNotOpened = 3;
constexpr StubStatus kIoError = 4;
constexpr StubStatus kInvalidParameter = 6;
constexpr StubStatus kInvalidBaudRate = 7;
constexpr StubStatus kNotSupported = 17;
constexpr StubDword kListNumberOnly = 0x80000000u;
constexpr StubDword kListByIndex = 0x40000000u;
constexpr StubDword kBySerialNumber = 1;
constexpr StubDword kByDescription = 2;

constexpr uint32_t kDefaultBaud = 9600;
// The clock's unit: every standard rate's byte time (ten bits: start, eight
// data, stop) and the millisecond are whole numbers of it, so times stay
// exact when the tool changes the rate.
constexpr int64_t kTicksPerSecond = 576000000000;
constexpr int64_t kTicksPerMs = kTicksPerSecond / 1000;
// What a board still sending from an earlier run puts on the line (never a
// mode byte's echo).
constexpr uint8_t kStaleByte = 0xA5;

struct Adapter {
  Adapter(const BoardConfig &config, size_t index)
      : board(config), number(index + 1), startBaud(config.baud != 0 ? config.baud : kDefaultBaud) {
    char made_up[16];
    std::snprintf(made_up, sizeof made_up, "SB%06u", static_cast<unsigned>(number));
    // noserial: an adapter whose EEPROM holds no serial number lists an empty one.
    serial = config.noSerial ? "" : config.serial.empty() ? made_up : config.serial;
  }
  static int64_t Ticks(uint32_t ms) { return static_cast<int64_t>(ms) * kTicksPerMs; }
  // One byte on the wire at the line's present rate.
  int64_t ByteTicks() const { return (10 * kTicksPerSecond + baud / 2) / baud; }
  // The board hears what the host sends only at its own rate, when it has one.
  bool RatesMatch() const { return board.Config().uart == 0 || board.Config().uart == baud; }

  Board board;
  size_t number;   // K, from 1
  uint32_t startBaud;  // the chip's rate when opened (baud=)
  std::string serial;
  bool open = false;
  // The run since FT_Open, on the virtual clock.
  uint32_t baud = kDefaultBaud;  // the line's rate now: startBaud until FT_SetBaudRate
  int64_t clock = 0;
  int64_t toHostFree = 0;  // when the board's line is next idle
  int64_t wireTicks = 0;   // the run's bytes, both ways, each at its rate
  uint32_t readTimeoutMs = 0;
  bool eventOn = false;    // FT_SetChars: the event character is enabled
  uint8_t eventChar = 0;
  AdapterTimer timer;
  std::deque<uint8_t> inAdapter;  // answers on the wire or in the chip
  std::deque<uint8_t> handedOver;  // answers the host has received, not yet read
  // The control lines, kept across opens as the chip keeps driving them.
  unsigned lines = 0;
  int64_t earlierOpens = 0;  // the clock of the opens before this one: the board's time goes on
  bool afterLineCall = false;  // the real time until the next call counts
  std::chrono::steady_clock::time_point lineCallAt;
};

struct Boards {
  bool usable = true;  // false when HEXFLASH_STUB_BOARDS could not be parsed
  std::vector<std::unique_ptr<Adapter>> adapters;
  std::string dumpPath;
};

void LoadBoards(Boards *boards) {
  const char *dump = std::getenv("HEXFLASH_STUB_DUMP");
  if (dump != nullptr) boards->dumpPath = dump;
  const char *list = std::getenv("HEXFLASH_STUB_BOARDS");
  if (list == nullptr || *list == '\0') return;
  std::string text = list;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(';', start);
    std::string settings = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    BoardConfig config;
    std::string why;
    if (!ParseBoardConfig(settings, &config, &why)) {
      std::fprintf(stderr, "d2xx stub: HEXFLASH_STUB_BOARDS: %s\n", why.c_str());
      boards->usable = false;
      boards->adapters.clear();
      return;
    }
    boards->adapters.push_back(std::make_unique<Adapter>(config, boards->adapters.size()));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

// Never destroyed: the tool's exit-time close may call in after this library's
// own static objects would already be gone.
Boards &TheBoards() {
  static Boards *boards = nullptr;
  if (boards == nullptr) {
    boards = new Boards;
    LoadBoards(boards);
  }
  return *boards;
}

// The open adapter behind a handle, or nullptr for anything else.
Adapter *Opened(StubHandle handle) {
  for (auto &adapter : TheBoards().adapters) {
    if (adapter.get() == handle && adapter->open) return adapter.get();
  }
  return nullptr;
}

constexpr int64_t kTicksPerMicrosecond = kTicksPerSecond / 1000000;

// The board's clock: every open's time so far.
void TellBoardTime(Adapter *adapter, int64_t clock) {
  adapter->board.SetClock(static_cast<uint64_t>((adapter->earlierOpens + clock) / kTicksPerMicrosecond));
}

// After a control-line call the tool's wait until its next call is real
// time on the line: a reset held, a loader's window running out.
void CatchUp(Adapter *adapter) {
  if (!adapter->afterLineCall) return;
  adapter->afterLineCall = false;
  const auto waited = std::chrono::steady_clock::now() - adapter->lineCallAt;
  adapter->clock += std::chrono::duration_cast<std::chrono::microseconds>(waited).count() *
                    kTicksPerMicrosecond;
  TellBoardTime(adapter, adapter->clock);
}

// The open, still connected adapter behind a handle, for the calls that only
// change its settings.
StubStatus Usable(StubHandle handle, Adapter **adapter) {
  *adapter = Opened(handle);
  if (*adapter == nullptr) return kInvalidHandle;
  CatchUp(*adapter);
  return (*adapter)->board.HungUp() ? kIoError : kOk;
}

// What FT_Read and FT_Write check before moving bytes; on kOk *adapter is the
// open, still connected adapter and *done has been zeroed.
StubStatus StartTransfer(StubHandle handle, const void *buffer, StubDword size, StubDword *done,
                         Adapter **adapter) {
  *adapter = Opened(handle);
  if (*adapter == nullptr) return kInvalidHandle;
  CatchUp(*adapter);
  if (done == nullptr || (buffer == nullptr && size != 0)) return kInvalidParameter;
  *done = 0;
  return (*adapter)->board.HungUp() ? kIoError : kOk;
}

void HandOver(Adapter *adapter) {
  size_t n = adapter->timer.HandOverUntil(adapter->clock);
  for (; n > 0; --n) {
    adapter->handedOver.push_back(adapter->inAdapter.front());
    adapter->inAdapter.pop_front();
  }
}

void DropBuffers(Adapter *adapter) {
  adapter->inAdapter.clear();
  adapter->handedOver.clear();
  adapter->timer.Clear();
}

void PrintTimes(const Adapter &adapter) {
  const double ticksPerSecond = static_cast<double>(kTicksPerSecond);
  std::fprintf(stderr, "ftd2xx stand-in: board %u modelled %.3f s, wire %.3f s\n",
               static_cast<unsigned>(adapter.number),
               static_cast<double>(adapter.clock) / ticksPerSecond,
               static_cast<double>(adapter.wireTicks) / ticksPerSecond);
  std::fflush(stderr);
}

// The status FT_ListDevices gives: the first board's list= setting, if any.
StubStatus ListStatus(const Boards &boards) {
  for (const auto &adapter : boards.adapters) {
    if (adapter->board.Config().listStatus != 0) return adapter->board.Config().listStatus;
  }
  return kOk;
}

// Written on every close, so the file holds the board as the tool left it.
void DumpMemory(const Adapter &adapter) {
  Boards &boards = TheBoards();
  if (boards.dumpPath.empty()) return;
  std::string path = boards.dumpPath;
  if (boards.adapters.size() > 1) {
    size_t index = 0;
    while (boards.adapters[index].get() != &adapter) ++index;
    path += "." + std::to_string(index);
  }
  std::FILE *file = std::fopen(path.c_str(), "w");
  if (file == nullptr || !WriteHexDump(adapter.board.Memory(), file)) {
    std::fprintf(stderr, "d2xx stub: cannot write %s\n", path.c_str());
  }
}

}  // namespace

extern "C" StubStatus STUB_CALL FT_ListDevices(void *pArg1, void *pArg2, StubDword Flags) {
  (void)pArg2;
  Boards &boards = TheBoards();
  if (!boards.usable) return kInvalidParameter;
  if (ListStatus(boards) != kOk) return ListStatus(boards);
  if (Flags == kListNumberOnly) {
    if (pArg1 == nullptr) return kInvalidParameter;
    *static_cast<StubDword *>(pArg1) = static_cast<StubDword>(boards.adapters.size());
    return kOk;
  }
  if (Flags != (kListByIndex | kBySerialNumber) && Flags != (kListByIndex | kByDescription))
    return kInvalidParameter;
  // By index: pArg1 carries the index itself (null for index 0), pArg2 a
  // 64-byte buffer.
  const size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(pArg1));
  if (pArg2 == nullptr) return kInvalidParameter;
  if (index >= boards.adapters.size()) return kDeviceNotFound;
  const Adapter &adapter = *boards.adapters[index];
  std::string text = Flags == (kListByIndex | kBySerialNumber)
                         ? adapter.serial
                         : "hexflash stand-in board " + std::to_string(adapter.number);
  std::snprintf(static_cast<char *>(pArg2), 64, "%s", text.c_str());
  return kOk;
}

extern "C" StubStatus STUB_CALL FT_Open(int deviceNumber, StubHandle *pHandle) {
  Boards &boards = TheBoards();
  if (pHandle == nullptr) return kInvalidParameter;
  if (deviceNumber < 0 || static_cast<size_t>(deviceNumber) >= boards.adapters.size()) {
    return kDeviceNotFound;
  }
  Adapter &adapter = *boards.adapters[static_cast<size_t>(deviceNumber)];
  // One open at a time per adapter, and an unplugged one or one another
  // process holds cannot be opened.
  if (adapter.open || adapter.board.HungUp() || adapter.board.Config().busy) return kDeviceNotOpened;
  adapter.open = true;
  adapter.baud = adapter.startBaud;
  adapter.earlierOpens += adapter.clock;
  adapter.afterLineCall = false;
  adapter.clock = 0;
  adapter.toHostFree = 0;
  adapter.wireTicks = 0;
  adapter.eventOn = false;
  adapter.timer = AdapterTimer(Adapter::Ticks(adapter.board.Config().latencyMs), 0, kTicksPerMs);
  DropBuffers(&adapter);
  // The open's own purge is over; a board still sending keeps coming.
  for (uint32_t i = 0; i < adapter.board.Config().stale; ++i) {
    adapter.timer.Arrive(0);
    adapter.inAdapter.push_back(kStaleByte);
  }
  *pHandle = &adapter;
  return kOk;
}

extern "C" StubStatus STUB_CALL FT_Close(StubHandle ftHandle) {
  Adapter *adapter = Opened(ftHandle);
  if (adapter == nullptr) return kInvalidHandle;
  CatchUp(adapter);
  adapter->open = false;
  DropBuffers(adapter);
  PrintTimes(*adapter);
  DumpMemory(*adapter);
  return kOk;
}

extern "C" StubStatus STUB_CALL FT_SetTimeouts(StubHandle ftHandle, StubDword ReadTimeout,
                                                StubDword WriteTimeout) {
  // Only reads wait (on the virtual clock); a write never blocks here.
  (void)WriteTimeout;
  Adapter *adapter = nullptr;
  StubStatus status = Usable(ftHandle, &adapter);
  if (status == kOk) adapter->readTimeoutMs = ReadTimeout;
  return status;
}

extern "C" StubStatus STUB_CALL FT_ResetPort(StubHandle ftHandle) {
  Adapter *adapter = nullptr;
  StubStatus status = Usable(ftHandle, &adapter);
  if (status != kOk) return status;
  // FTDI's Linux and macOS libraries have no port reset and say so.
  if (adapter->board.Config().resetUnsupported) return kNotSupported;
  // Resetting the adapter drops what sits in its buffers; the board's loader
  // behind it keeps its state.
  DropBuffers(adapter);
  return kOk;
}

#if !defined(STUB_WITHOUT_FT_ResetDevice)
// The reset every platform's library has: the chip's buffers emptied.
extern "C" StubStatus STUB_CALL FT_ResetDevice(StubHandle ftHandle) {
  Adapter *adapter = nullptr;
  StubStatus status = Usable(ftHandle, &adapter);
  if (status == kOk) DropBuffers(adapter);
  return status;
}
#endif

extern "C" StubStatus STUB_CALL FT_Purge(StubHandle ftHandle, StubDword Mask) {
  Adapter *adapter = nullptr;
  StubStatus status = Usable(ftHandle, &adapter);
  // Only input is ever waiting here: writes reach the board at once.
  if (status == kOk && (Mask & 1u) != 0) DropBuffers(adapter);
  return status;
}

extern "C" StubStatus STUB_CALL FT_SetLatencyTimer(StubHandle ftHandle, unsigned char ucLatency) {
  Adapter *adapter = nullptr;
  StubStatus status = Usable(ftHandle, &adapter);
  if (status != kOk) return status;
  // latency=0 models no adapter at all, so there is no timer to set.
  if (adapter->board.Config().latencyMs != 0) adapter->timer.SetLatency(Adapter::Ticks(ucLatency));
  return kOk;
}

// The rate the line runs at from now on, both ways.
extern "C" StubStatus STUB_CALL FT_SetBaudRate(StubHandle ftHandle, StubDword BaudRate) {
  Adapter *adapter = nullptr;
  StubStatus status = Usable(ftHandle, &adapter);
  if (status != kOk) return status;
  if (BaudRate == 0 || BaudRate > 12000000) return kInvalidBaudRate;
  adapter->baud = BaudRate;
  return kOk;
}

// Accepted as the chip takes them; the model's line is always 8N1.
extern "C" StubStatus STUB_CALL FT_SetDataCharacteristics(StubHandle ftHandle, unsigned char WordLength,
                                                           unsigned char StopBits, unsigned char Parity) {
  (void)WordLength, (void)StopBits, (void)Parity;
  Adapter *adapter = nullptr;
  return Usable(ftHandle, &adapter);
}

extern "C" StubStatus STUB_CALL FT_SetFlowControl(StubHandle ftHandle, unsigned short FlowControl,
                                                   unsigned char XonChar, unsigned char XoffChar) {
  (void)FlowControl, (void)XonChar, (void)XoffChar;
  Adapter *adapter = nullptr;
  return Usable(ftHandle, &adapter);
}

#if !defined(STUB_WITHOUT_FT_SetChars)
// The event character: a packet holding it goes to the host at the next USB
// frame. No error character is modelled.
extern "C" StubStatus STUB_CALL FT_SetChars(StubHandle ftHandle, unsigned char EventChar,
                                             unsigned char EventCharEnabled, unsigned char ErrorChar,
                                             unsigned char ErrorCharEnabled) {
  (void)ErrorChar, (void)ErrorCharEnabled;
  Adapter *adapter = nullptr;
  StubStatus status = Usable(ftHandle, &adapter);
  if (status != kOk) return status;
  adapter->eventChar = EventChar;
  adapter->eventOn = EventCharEnabled != 0;
  return kOk;
}
#endif

extern "C" StubStatus STUB_CALL FT_Read(StubHandle ftHandle, void *lpBuffer, StubDword dwBytesToRead,
                                         StubDword *lpBytesReturned) {
  Adapter *adapter = nullptr;
  StubStatus status = StartTransfer(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned, &adapter);
  if (status != kOk) return status;
  HandOver(adapter);
  while (adapter->handedOver.size() < dwBytesToRead) {
    int64_t next = 0;
    if (!adapter->timer.NextHandOver(&next)) {
      // Nothing more is coming: the call waits out its time-out.
      adapter->clock += Adapter::Ticks(adapter->readTimeoutMs);
      break;
    }
    adapter->clock = next > adapter->clock ? next : adapter->clock;
    HandOver(adapter);
  }
  uint8_t *out = static_cast<uint8_t *>(lpBuffer);
  StubDword count = 0;
  while (count < dwBytesToRead && !adapter->handedOver.empty()) {
    out[count++] = adapter->handedOver.front();
    adapter->handedOver.pop_front();
  }
  *lpBytesReturned = count;
  return kOk;
}

extern "C" StubStatus STUB_CALL FT_Write(StubHandle ftHandle, void *lpBuffer, StubDword dwBytesToWrite,
                                          StubDword *lpBytesWritten) {
  Adapter *adapter = nullptr;
  StubStatus status = StartTransfer(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten, &adapter);
  if (status != kOk) return status;
  // Byte by byte, so each answer leaves the board when the byte that
  // prompted it has arrived. At a rate the board does not listen at, it
  // hears nothing it understands.
  const uint8_t *in = static_cast<const uint8_t *>(lpBuffer);
  const int64_t byte = adapter->ByteTicks();
  std::vector<uint8_t> answers;
  for (StubDword i = 0; i < dwBytesToWrite; ++i) {
    const int64_t arrived = adapter->clock + byte;
    answers.clear();
    // During a break the host's line is held low: nothing arrives.
    if (adapter->RatesMatch() && (adapter->lines & kBoardBreak) == 0) {
      TellBoardTime(adapter, arrived);
      adapter->board.Receive(in + i, 1, &answers);
    }
    for (uint8_t b : answers) {
      adapter->toHostFree = (adapter->toHostFree > arrived ? adapter->toHostFree : arrived) + byte;
      adapter->timer.Arrive(adapter->toHostFree, adapter->eventOn && b == adapter->eventChar);
      adapter->inAdapter.push_back(b);
    }
    adapter->clock = arrived;
    adapter->wireTicks += byte * static_cast<int64_t>(1 + answers.size());
  }
  *lpBytesWritten = dwBytesToWrite;
  return kOk;
}

namespace {

// One control-line call: LINE asserted (on) or released; the board's wiring
// sees the change at once.
StubStatus ChangeLine(StubHandle ftHandle, unsigned line, bool on) {
  Adapter *adapter = nullptr;
  StubStatus status = Usable(ftHandle, &adapter);
  if (status != kOk) return status;
  adapter->lines = on ? (adapter->lines | line) : (adapter->lines & ~line);
  TellBoardTime(adapter, adapter->clock);
  adapter->board.SetLines(adapter->lines);
  adapter->afterLineCall = true;
  adapter->lineCallAt = std::chrono::steady_clock::now();
  return kOk;
}

}  // namespace

#if !defined(STUB_WITHOUT_FT_SetDtr)
extern "C" StubStatus STUB_CALL FT_SetDtr(StubHandle ftHandle) { return ChangeLine(ftHandle, kBoardDtr, true); }
#endif
extern "C" StubStatus STUB_CALL FT_ClrDtr(StubHandle ftHandle) { return ChangeLine(ftHandle, kBoardDtr, false); }
extern "C" StubStatus STUB_CALL FT_SetRts(StubHandle ftHandle) { return ChangeLine(ftHandle, kBoardRts, true); }
extern "C" StubStatus STUB_CALL FT_ClrRts(StubHandle ftHandle) { return ChangeLine(ftHandle, kBoardRts, false); }
extern "C" StubStatus STUB_CALL FT_SetBreakOn(StubHandle ftHandle) {
  return ChangeLine(ftHandle, kBoardBreak, true);
}
extern "C" StubStatus STUB_CALL FT_SetBreakOff(StubHandle ftHandle) {
  return ChangeLine(ftHandle, kBoardBreak, false);
}
