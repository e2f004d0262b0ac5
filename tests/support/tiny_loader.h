// A small stand-in for a board on one scripted port: answers the greeting,
// keeps a program memory, serves erase/write/read/run, and can be told to
// refuse or fall silent at one command. Enough to drive the stages and the
// whole sequence in process; the real simulator lives in sim/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "link/target_select.h"
#include "tests/support/scripted_adapter.h"

struct LoaderCommand {
  uint8_t code;
  uint16_t address;
  uint16_t count;  // 0 for erase and run
};

struct TinyLoader {
  uint8_t id = DEFAULT_ID;
  uint8_t child = DEFAULT_ID;
  bool greeted = false;  // true: take commands at once, no greeting expected
  int nakAt = -1;        // 0-based command whose first ACK becomes 'b'
  int quietFrom = -1;    // 0-based command from which nothing is answered
  std::map<uint32_t, uint16_t> corrupt;  // slot -> value handed out on read

  std::vector<uint16_t> memory;  // starts erased
  std::vector<LoaderCommand> commands;
  std::vector<size_t> dataWrites;  // size of each FT_Write that carried row data
  std::vector<uint8_t> stray;      // bytes it did not understand

  TinyLoader();
  // Answers every write on the port from now on; keep this object alive.
  void Attach(ScriptedPort *port);

 private:
  enum class Phase { Greeting, Child, Command, Data };
  void Take(ScriptedPort &port, uint8_t byte);
  void Header(ScriptedPort &port);
  bool Quiet() const;
  void Ack(ScriptedPort &port);

  Phase phase_ = Phase::Greeting;
  std::vector<uint8_t> pending_;
  uint32_t dataSlot_ = 0;
  uint32_t dataLeft_ = 0;  // bytes still to come in the current write row
};
