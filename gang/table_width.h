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

// The live view on a terminal `columns` wide, one line per slot. Every port
// is shown in one form: whole while every slot's line fits so, else all as
// ShortPorts has them, and where a line still does not fit, all cut from the
// front to the room the longest line leaves, so each slot's stage, marks and
// time, or its verdict, always show (only a reason is cut at the end).
// *shortened keeps the choice from one drawing to the next: set once it is
// needed, cleared by the caller when the size changes. columns 0 (not
// known): the lines as they are.
std::vector<std::string> LiveLines(const std::vector<SlotView> &slots, int columns,
                                   bool *shortened);

// Text of whole lines (or a question without its line break) for a terminal
// `columns` wide: each line wrapped at words as WrapAtWords does, with an
// indent of 4. columns 0 (not known): the text as it is.
std::string FitLines(const std::string &text, int columns);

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
