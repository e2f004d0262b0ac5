// The adapter's control lines (DTR, RTS) and the line break, driven only when
// the user asks for a sequence (link/line_sequence.h). Each backend maps a
// change to its own calls: ioctls on a tty, FT_SetDtr and friends through the
// D2XX library.
#pragma once

#include <string>

#include "link/adapters/ftd2xx_api.h"

// Bits of a change: the lines to assert and the lines to release, in one go
// where the port allows it (some drivers glitch the other line when one is
// set alone).
enum : unsigned { kLineDtr = 1, kLineRts = 2 };

// False with the reason in *why ("FT_SetDtr: FT_IO_ERROR", "TIOCMBIS: ...").
// Neither touches the link's ftStatus or ErrorText.
bool ChangeControlLines(FT_HANDLE handle, unsigned assertLines, unsigned releaseLines,
                        std::string *why);
bool SetLineBreak(FT_HANDLE handle, bool on, std::string *why);
