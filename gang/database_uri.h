// A PostgreSQL connection URI as the gang takes it for --numbers and --log
// (postgresql://... or postgres://..., read by libpq), and the password it
// may hold, which is never shown or stored: every text the gang prints or
// keeps about a database goes through these first.
#pragma once

#include <string>

// True for a URI libpq would read as one.
bool IsDatabaseUri(const std::string &text);

// The URI with its password taken out (user:PASSWORD@ and password=PASSWORD
// in the query): what the gang prints and how it names the database's queue.
std::string WithoutPassword(const std::string &uri);

// text with every password the URI holds (as written and percent-decoded)
// replaced by "***": for libpq's own messages, which may quote the URI.
std::string RedactPasswords(const std::string &text, const std::string &uri);

// Every password a URI in word holds overwritten with 'x', in place: the
// program's own arguments, which other users of the host can read while it
// runs (ps, /proc/PID/cmdline), keep the URI's shape without its secret.
void HidePasswordsInPlace(char *word);

// NAME (lower-case letters, digits and _, SCHEMA.NAME for another schema)
// is a sequence name the gang can use.
bool IsSequenceName(const std::string &name);
