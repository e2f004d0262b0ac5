// The computer's name, as the run log records it.
#pragma once

#include <string>

// False when the system does not say.
bool HostName(std::string *name);
