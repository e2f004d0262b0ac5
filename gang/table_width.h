// The gang's lines made to fit a terminal: ports shortened so that each slot
// can still be told apart, live lines cut, the final table's long reasons
// and total wrapped at words onto indented lines. The last column always
// stays free, so no terminal wraps a line of its own accord.
#pragma once

#include <string>
#include <vector>

#include "gang/gang_report.h"

// Each port by its last path part, or by its last two when the last says
// nothing alone (all digits: /dev/pts/12 reads pts/12), and by more parts
// while two slots would still read the same. A name without a separator
// (a serial number) stays whole.
std::vector<std::string> ShortPorts(const std::vector<std::string> &ports);

// port with its head cut so it takes at most `room` characters, its tail
// kept: a by-id name differs in its serial number and port, near the end.
std::string Tail(const std::string &port, size_t room);

// A live status line for `columns`: as it is when it fits, else with `port`
// (as the line holds it) replaced by `shortPort`, then cut. columns 0 (not
// known): the line as it is.
std::string FitToColumns(const std::string &line, const std::string &port,
                         const std::string &shortPort, int columns);

// Text in lines of at most `room` characters, broken at spaces (a word
// longer than a line is broken inside); lines after the first start with
// `indent` spaces, counted in the room.
std::vector<std::string> WrapAtWords(const std::string &text, size_t room, size_t indent);

// The final table on a terminal `columns` wide (0: not known, the table as
// it always was). Ports are shortened, all of them and in the reasons too,
// only when some slot's line would not fit with its whole port before its
// reason; a reason that does not fit after the rest goes on its own
// indented lines.
std::vector<std::string> TableLines(const std::vector<SlotView> &slots, int columns);
