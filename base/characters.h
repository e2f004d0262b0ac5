// Character classes the tool's text readers share.
#pragma once

// The whitespace that separates words and leads a number, as C's isspace in
// the "C" locale: space, \t, \n, \v, \f, \r.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
