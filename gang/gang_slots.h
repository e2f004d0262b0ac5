// Which boards the gang programs, one slot each.
#pragma once

#include <string>
#include <vector>

#include "gang/gang_options.h"
#include "link/link_settings.h"

// A slot is an adapter's serial number when hexflash's link knows its
// adapters by place in the vendor library's list (the d2xx backend, from
// HEXFLASH_LINK or the platform's default: on Windows unless a COM port is
// named), where a path names nothing; else a port's path or COM port. Asked
// of the table the gang's link
// settings chose (UseLinkSettings), the choice each slot makes from the
// same settings handed on.
bool SlotsAreSerials();
// The variable that hands a slot to hexflash: HEXFLASH_SERIAL with a serial
// number, HEXFLASH_PORT with a path.
const char *SlotVariable();

// The slots to program: the --port values in order, else the ports hexflash
// itself would try with the same link settings (its own precedence:
// HEXFLASH_PORT, else HEXFLASH_PORTS, else the attached adapters), or with
// serial numbers the serial numbers of the adapters hexflash would find.
// An adapter found without a serial number gets no slot (hexflash could not
// be told to open it and no other); *skipped gets one line for each, saying
// which and why.
std::vector<std::string> SlotPorts(const GangOptions &options, const LinkSettings &link,
                                   std::vector<std::string> *skipped);
// Why there are no slots.
const char *NoSlotsReason();

// What names the board behind a slot: the port's real path (links and
// "/dev/./" spellings resolved), or the serial number.
std::string SlotBoard(const std::string &slot);
// False with a reason naming both spellings when two slots are one board.
bool SlotsDistinct(const std::vector<std::string> &slots, std::string *why);

// The platform's half, for slots that are paths. TakeNamedSlots settles,
// before the link settings choose the table, what the --port values name:
// on Windows, COM ports (all of them) choose the serial backend, unless the
// settings chose one; each slot then chooses it from its HEXFLASH_PORT.
void TakeNamedSlots(const std::vector<std::string> &ports, LinkSettings *link);
std::vector<std::string> PortSlots(const LinkSettings &link);
std::string PortBoard(const std::string &slot);
