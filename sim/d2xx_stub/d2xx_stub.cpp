// A D2XX-shaped library whose adapters are simulated boards. The tool loads it
// in place of the vendor's library (HEXFLASH_D2XX_LIBRARY, or ftd2xx.dll next
// to hexflash.exe) and programs the boards through the same seven calls.
//
//   HEXFLASH_STUB_BOARDS  boards separated by ';', each in hexflash-sim --board
//                         settings ("id=3,child=7;corrupt=5:0"); unset or empty:
//                         no boards.
//   HEXFLASH_STUB_DUMP    optional FILE: each FT_Close writes that board's memory
//                         to FILE as Intel HEX (as hexflash-sim --dump does);
//                         with several boards to FILE.K, K the board's index
//                         from 0.
//
// Everything happens inside the caller's process: FT_Write feeds the board at
// once, so FT_Read never waits; with nothing pending it returns a short count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/hex_dump.h"

// The library's own view of the calls: 32-bit counts and statuses, opaque handles.
// Deliberately not the tool's adapter header, which declares the same names with
// C++ linkage.
typedef uint32_t StubDword;
typedef StubDword StubStatus;
typedef void *StubHandle;

#if defined(_WIN32)
#define STUB_CALL __stdcall  // WINAPI; exported by plain name through ftd2xx.def
#define STUB_EXPORT extern "C"
#else
#define STUB_CALL
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The vendor's documented status values and list flag.
constexpr StubStatus kOk = 0;
constexpr StubStatus kInvalidHandle = 1;
constexpr StubStatus kDeviceNotFound = 2;
constexpr StubStatus kDeviceNotOpened = 3;
constexpr StubStatus kIoError = 4;
constexpr StubStatus kInvalidParameter = 6;
constexpr StubDword kListNumberOnly = 0x80000000u;

struct Adapter {
  explicit Adapter(const BoardConfig &config) : board(config) {}
  Board board;
  std::deque<uint8_t> pending;  // the board's answers not yet read
  bool open = false;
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
    boards->adapters.push_back(std::make_unique<Adapter>(config));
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

// What FT_Read and FT_Write check before moving bytes; on kOk *adapter is the
// open, still connected adapter and *done has been zeroed.
StubStatus StartTransfer(StubHandle handle, const void *buffer, StubDword size, StubDword *done,
                         Adapter **adapter) {
  *adapter = Opened(handle);
  if (*adapter == nullptr) return kInvalidHandle;
  if (done == nullptr || (buffer == nullptr && size != 0)) return kInvalidParameter;
  *done = 0;
  return (*adapter)->board.HungUp() ? kIoError : kOk;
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

STUB_EXPORT StubStatus STUB_CALL FT_ListDevices(void *pArg1, void *pArg2, StubDword Flags) {
  (void)pArg2;
  Boards &boards = TheBoards();
  if (!boards.usable || Flags != kListNumberOnly || pArg1 == nullptr) return kInvalidParameter;
  *static_cast<StubDword *>(pArg1) = static_cast<StubDword>(boards.adapters.size());
  return kOk;
}

STUB_EXPORT StubStatus STUB_CALL FT_Open(int deviceNumber, StubHandle *pHandle) {
  Boards &boards = TheBoards();
  if (pHandle == nullptr) return kInvalidParameter;
  if (deviceNumber < 0 || static_cast<size_t>(deviceNumber) >= boards.adapters.size()) {
    return kDeviceNotFound;
  }
  Adapter &adapter = *boards.adapters[static_cast<size_t>(deviceNumber)];
  // One open at a time per adapter, and an unplugged one cannot be opened.
  if (adapter.open || adapter.board.HungUp()) return kDeviceNotOpened;
  adapter.open = true;
  adapter.pending.clear();
  *pHandle = &adapter;
  return kOk;
}

STUB_EXPORT StubStatus STUB_CALL FT_Close(StubHandle ftHandle) {
  Adapter *adapter = Opened(ftHandle);
  if (adapter == nullptr) return kInvalidHandle;
  adapter->open = false;
  adapter->pending.clear();
  DumpMemory(*adapter);
  return kOk;
}

STUB_EXPORT StubStatus STUB_CALL FT_SetTimeouts(StubHandle ftHandle, StubDword ReadTimeout,
                                                StubDword WriteTimeout) {
  // Nothing here ever waits, so the time-outs have nothing to bound.
  (void)ReadTimeout;
  (void)WriteTimeout;
  Adapter *adapter = Opened(ftHandle);
  if (adapter == nullptr) return kInvalidHandle;
  return adapter->board.HungUp() ? kIoError : kOk;
}

STUB_EXPORT StubStatus STUB_CALL FT_ResetPort(StubHandle ftHandle) {
  Adapter *adapter = Opened(ftHandle);
  if (adapter == nullptr) return kInvalidHandle;
  if (adapter->board.HungUp()) return kIoError;
  // Resetting the adapter drops what sits in its buffers; the board's loader
  // behind it keeps its state.
  adapter->pending.clear();
  return kOk;
}

STUB_EXPORT StubStatus STUB_CALL FT_Read(StubHandle ftHandle, void *lpBuffer, StubDword dwBytesToRead,
                                         StubDword *lpBytesReturned) {
  Adapter *adapter = nullptr;
  StubStatus status = StartTransfer(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned, &adapter);
  if (status != kOk) return status;
  uint8_t *out = static_cast<uint8_t *>(lpBuffer);
  StubDword count = 0;
  while (count < dwBytesToRead && !adapter->pending.empty()) {
    out[count++] = adapter->pending.front();
    adapter->pending.pop_front();
  }
  *lpBytesReturned = count;
  return kOk;
}

STUB_EXPORT StubStatus STUB_CALL FT_Write(StubHandle ftHandle, void *lpBuffer, StubDword dwBytesToWrite,
                                          StubDword *lpBytesWritten) {
  Adapter *adapter = nullptr;
  StubStatus status = StartTransfer(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten, &adapter);
  if (status != kOk) return status;
  std::vector<uint8_t> answers;
  adapter->board.Receive(static_cast<const uint8_t *>(lpBuffer), dwBytesToWrite, &answers);
  adapter->pending.insert(adapter->pending.end(), answers.begin(), answers.end());
  *lpBytesWritten = dwBytesToWrite;
  return kOk;
}
