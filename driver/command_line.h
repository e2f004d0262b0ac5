// The run settings taken from the command line.
#pragma once

#include <cstdint>

// What a run does with the board it selects. kProgram is the classic
// command line (a mode letter); the others are asked for by a first
// argument --verify, --read, --start or --check (the file alone, no board).
enum class Operation { kProgram, kVerify, kRead, kStart, kCheck };

struct RunSettings {
  Operation operation;
  uint8_t modeByte;
  const char *shownPath;  // as printed in the messages; nullptr for --start
  const char *openPath;   // as handed to the file system
  uint8_t deviceID;
  uint8_t childID;
  // The IDs as typed; nullptr when not given.
  const char *deviceIdText;
  const char *childIdText;
};

enum class ArgsResult { kOk, kArgumentExceed, kUnknownMode, kMissingFile };

// Decimal text in the manner of atoi (leading blanks, optional sign, digits
// up to the first non-digit), keeping the low 8 bits of the signed value
// however many digits there are.
uint8_t ParseId(const char *text);

// Fills the settings from argc/argv (argc counts the program name).
ArgsResult TakeSettings(int argc, char **argv, RunSettings *settings);

// True when text is plain decimal from 0 to 255, which ParseId reads as
// written; anything else (0x10, 1a, "12 ", 300) deserves a word.
bool IdIsPlain(const char *text);

// The run log's name of an operation: "program", "verify", "read", "start",
// "check".
const char *OperationName(Operation operation);

// The default file as this system's file system takes it.
extern const char kDefaultOpenPath[];
