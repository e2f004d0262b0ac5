// Which boards the gang programs, one slot each.
#pragma once

#include <string>
#include <vector>

#include "gang/gang_options.h"

// A slot is an adapter's serial number when hexflash's link knows its
// adapters by place in the vendor library's list (the d2xx backend, from
// HEXFLASH_LINK or the platform's default: on Windows unless a COM port is
// named), where a path names nothing; else a port's path or COM port. Asked of the same choice hexflash makes,
// which each slot inherits with the environment.
bool SlotsAreSerials();
// The variable that hands a slot to hexflash: HEXFLASH_SERIAL with a serial
// number, HEXFLASH_PORT with a path.
const char *SlotVariable();

// The slots to program: the --port values in order, else the ports hexflash
// itself would try (its own precedence: HEXFLASH_PORT, else HEXFLASH_PORTS,
// else the attached adapters), or with serial numbers the serial numbers of
// the adapters hexflash would find.
std::vector<std::string> SlotPorts(const GangOptions &options);
// Why there are no slots.
const char *NoSlotsReason();

// What names the board behind a slot: the port's real path (links and
// "/dev/./" spellings resolved), or the serial number.
std::string SlotBoard(const std::string &slot);
// False with a reason naming both spellings when two slots are one board.
bool SlotsDistinct(const std::vector<std::string> &slots, std::string *why);

// The platform's half, for slots that are paths. TakeNamedSlots settles,
// before anything asks which backend is in use, what the --port values
// name: on Windows, COM ports choose the serial backend.
void TakeNamedSlots(const std::vector<std::string> &ports);
std::vector<std::string> PortSlots();
std::string PortBoard(const std::string &slot);
