// HEXFLASH_LOG=FILE (--log): one JSON line per run appended to FILE, so a
// production bench can show afterwards which board got which file, when and
// how it went. Every call is a no-op when no file is named.
#pragma once

#include <cstdint>

#include <cstdio>
#include <string>

#include "driver/command_line.h"
#include "image/hex_reader.h"
#include "image/program_image.h"
#include "image/program_number.h"
#include "link/link_settings.h"

// Notes the start time and opens the log at path (empty: none) for a run on
// the named backend; false (nothing printed) when the log is wanted but
// cannot be opened.
bool RunLogOpen(const std::string &path, const char *backend);
// The log's path, for the message when it cannot be opened, and why.
const char *RunLogPath();
std::string RunLogOpenCause();

// What the run was asked to do, once the command line was accepted, and the
// control-line sequences it runs with.
void RunLogSettings(const RunSettings &settings, const LinkSettings &link);
// The file's size and digest, from the bytes the reader reads (and what it
// leaves after the end record), when the open file is a plain file: call
// Opened before the reader and RunLogFile after it, the file still open.
void RunLogFileOpened(std::FILE *file);
void RunLogFile(std::FILE *file);
// hexflash --read: the size and digest of the text it wrote to its file.
void RunLogFileWritten(const std::string &text);
void RunLogSlots(SlotCount count);
// HEXFLASH_NUMBER: the value and the byte address it went to.
void RunLogNumber(const ProgramNumber &number);
// What a file read to its end record lost: bytes out of reach, bytes given
// twice, records with a bad checksum.
void RunLogLosses(const HexLosses &losses);
// The adapter the selection tried last (the one it settled on when it
// succeeded); nothing when it opened none.
void RunLogAdapter();

// The step now under way: "command_line", "file", then the timed stages
// "select", "erase", "write", "read", "verify", and "run" for --start;
// nullptr once they are over.
void RunLogStage(const char *stage);
// Text the run printed holding an error line; the step under way failed.
void RunLogError(const char *printed);
// A diagnostic the run printed on standard error, without its prefix.
void RunLogDetail(const std::string &text);

// Writes the line (one write) and returns status, for `return RunLogEnd(s);`.
int RunLogEnd(int status);
// For a second stop signal, from its handler: writes the line the run would
// have ended with (status 0, error "interrupted") unless the run's own line
// is already under way. Only async-signal-safe calls.
void RunLogWriteInterrupted();
