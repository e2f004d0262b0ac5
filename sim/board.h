// A simulated board: the resident loader as a core that takes bytes in and
// gives bytes out, with no I/O of its own. Hosts put it behind a pty or
// behind a D2XX-shaped library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/program_image.h"

// The adapter's control lines as the board's wiring sees them.
enum : unsigned { kBoardDtr = 1, kBoardRts = 2, kBoardBreak = 4 };

struct BoardConfig {
  uint8_t id = 255;
  int child = -1;         // child ID answering CHILD_READY; -1: no child
  int reply = -1;         // answer every greeting with this byte instead; -1: normal
  bool silent = false;    // never answer the greeting
  uint32_t nak = 0;       // answer 'b' to the K-th command (1-based); 0: never
  uint32_t quiet = 0;     // stop answering from the K-th command on; 0: never
  uint32_t hangup = 0;    // drop the line at the K-th command; 0: never
  // Faults count erase, write, read and run commands from 1 and fire once the
  // command's header is in, where the board would give its first answer.
  std::map<uint32_t, uint16_t> corrupt;  // read-back returns VALUE for SLOT
  // The memory at start, read from a HEX file as a program file is read
  // (load=FILE with the reset word a programming run writes, raw=FILE
  // without); null: erased.
  std::shared_ptr<const ProgramImage> load;
  // The adapter in front of the board.
  uint32_t latencyMs = 0;  // its latency timer; 0: no adapter delay
  uint32_t baud = 0;       // the D2XX stand-in's line rate; 0: its default
  std::string serial;      // the USB serial number; empty: the host's default
  bool noSerial = false;   // noserial: the adapter reports a blank serial number (the stand-in)
  // The D2XX stand-in's library and adapter as FTDI's really behave.
  bool resetUnsupported = false;  // FT_ResetPort answers FT_NOT_SUPPORTED (Linux, macOS)
  uint32_t stale = 0;             // bytes of an earlier run waiting in the chip at FT_Open
  bool busy = false;              // FT_Open refuses: another process holds the device
  uint32_t listStatus = 0;        // FT_ListDevices answers this status; 0: FT_OK
  uint32_t uart = 0;              // the board's own line rate; 0: any rate the adapter runs at
  // The control lines wired to the board, and how it starts (the stand-in
  // only: a pseudo-terminal has no lines). None set: always in its loader.
  unsigned resetLine = 0;    // reset=LINE: held in reset while LINE is asserted; 0: not wired
  unsigned bootLine = 0;     // boot=LINE: the loader starts only if LINE is asserted at the release
  uint32_t windowMs = 0;     // window=MS: after a restart the loader listens this long; 0: always
  bool startsInApp = false;  // app: it starts in its application
  bool midRow = false;       // midrow: it starts inside a write row, as a run killed after a header leaves it
};

// Parses one board's settings, e.g. "id=3,child=7,nak=2" ("" gives the
// defaults). False with a one-line reason in *why for anything it does not know.
bool ParseBoardConfig(const std::string &text, BoardConfig *out, std::string *why);

// The first setting in CONFIG that only the D2XX stand-in can act on (for
// example "baud="), or nullptr when there is none.
const char *StandInOnlySetting(const BoardConfig &config);

struct BoardStats {
  uint32_t blocksErased = 0;
  uint32_t rowsWritten = 0;
  uint32_t rowsRead = 0;
  bool runReceived = false;
  uint32_t strayBytes = 0;  // bytes it did not understand
  uint32_t commandsRefused = 0;  // answered 'b': a nak fault or a row past the end
  uint32_t restarts = 0;         // releases of its reset line
};

// One command as the board read it off the wire, logged once its header is
// in (before any fault fires), so a test can see what the tool sent.
struct BoardCommand {
  enum class Op { Erase, Write, Read, Run };
  Op op;
  uint32_t address = 0;     // 0 for run
  uint32_t count = 0;       // slots; 0 for erase and run
  uint32_t dataPieces = 0;  // write: the Receive calls its row data came in
};

class Board {
 public:
  explicit Board(const BoardConfig &config);

  // Feeds bytes from the host; appends the board's answers to *out.
  // Memory starts erased. An erase clears the 64-slot block holding its
  // address; a write stores old AND new; a write or read reaching past slot
  // 65535 is refused with 'b'. After the run command the board waits for a
  // greeting again.
  void Receive(const uint8_t *data, size_t size, std::vector<uint8_t> *out);

  // True once a hangup fault fired: the host should drop the line.
  bool HungUp() const;

  // The host's clock in microseconds since the board was powered; a
  // window (window=) runs out on it. A host without a clock never calls it.
  void SetClock(uint64_t microseconds);
  // The lines asserted now (kBoardDtr, kBoardRts, kBoardBreak). While its
  // reset line is asserted the board is held in reset; the release restarts
  // it: a half-received command is gone, and the loader starts (with boot=,
  // only if that line is asserted then; otherwise the application).
  void SetLines(unsigned asserted);
  // Running its loader; in reset or in its application it ignores
  // greetings and commands.
  bool InLoader() const;

  const ProgramImage &Memory() const;
  const BoardStats &Stats() const;
  const BoardConfig &Config() const;
  // Every command since the last greeting, in order.
  const std::vector<BoardCommand> &Commands() const;

  // From here on the board notes, as one line of text each (no board number,
  // no line break), what a test may need to wait for: "selected" (or
  // "selected child N"), each command once its header is in ("command K
  // erase 0x0040", "command K write 0x0000 64", "command K read 0x0000 64",
  // "command K run"), "row 0x0000 written" once a row's data is in, and the
  // faults as they fire ("quiet from command K", "refused command K", "hung
  // up at command K"). Off unless asked for: a long-serving board would
  // keep every line.
  void NoteEvents();
  // The lines noted since the last call, oldest first.
  std::vector<std::string> TakeEvents();

 ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;  // opaque: hosts do not depend on parser internals
};
