// The system's own words for a Win32 error code.
#pragma once

#include <string>

// FormatMessage's text without its trailing full stop and line break;
// "error N" when the system has none.
std::string WindowsErrorText(unsigned long error);
