// The run settings taken from the command line.
#pragma once

#include <cstdint>

struct RunSettings {
  uint8_t modeByte;
  const char *shownPath;  // as printed in the messages
  const char *openPath;   // as handed to the file system
  uint8_t deviceID;
  uint8_t childID;
};

enum class ArgsResult { kOk, kArgumentExceed, kUnknownMode };

// Decimal text in the manner of atoi (leading blanks, optional sign, digits
// up to the first non-digit), keeping the low 8 bits of the signed value
// however many digits there are.
uint8_t ParseId(const char *text);

// Fills the settings from argc/argv (argc counts the program name).
ArgsResult TakeSettings(int argc, char **argv, RunSettings *settings);
