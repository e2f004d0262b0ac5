// -v: one line on standard error per FT_* call, with the seconds since the
// trace began, what went out or came back, and the status, so the greeting
// and its answer, every command header and reply can be read off.
#pragma once

#include <string>

#include "link/adapters/ftd2xx_api.h"

void SetCallTrace(bool on);
bool CallTraceOn();

// "SECONDS s CALL: STATUS, DETAIL"; TracedBytes gives (count of them) shown as hex, the first 8 of
// a longer block.
void TraceCall(const std::string &call, FT_STATUS status, const std::string &detail = "");
std::string TracedBytes(const void *bytes, DWORD count);
