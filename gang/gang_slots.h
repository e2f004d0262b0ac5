// Which boards the gang programs, one slot each.
#pragma once

#include <string>
#include <vector>

#include "gang/gang_options.h"

// The slots to program: the --port values in order, else the ports hexflash
// itself would try (its own precedence: HEXFLASH_PORT, else HEXFLASH_PORTS,
// else the attached adapters). On Windows a slot is an adapter's serial
// number: --port, else the serial numbers of the adapters hexflash would find.
std::vector<std::string> SlotPorts(const GangOptions &options);
// Why there are no slots.
extern const char kNoSlots[];

// What names the board behind a slot: the port's real path (links and
// "/dev/./" spellings resolved), or the serial number on Windows.
std::string SlotBoard(const std::string &slot);
// False with a reason naming both spellings when two slots are one board.
bool SlotsDistinct(const std::vector<std::string> &slots, std::string *why);
