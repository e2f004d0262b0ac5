// The simulated board behind a scripted port, for in-process tests: the
// tool's writes go into the board, the board's replies come back as the
// port's reads. The board reads the bytes with its own copy of the
// protocol, so a wrong constant in the tool fails these tests too.
#pragma once

#include <memory>
#include <string>

#include "sim/board.h"
#include "tests/support/scripted_adapter.h"

// A board made from settings as hexflash-sim takes them ("id=3,nak=2").
std::unique_ptr<Board> MakeBoard(const std::string &settings);

// Answers every write on the port from now on; keep the board alive.
void AttachBoard(Board *board, ScriptedPort *port);

// Greets the board as ID 255 in program mode, the bytes written out here,
// so that it takes commands at once; false if it did not answer so.
bool SelectBoard(Board *board);
