// This process's own environment, changed for what it runs and reads later.
#pragma once

// NAME=VALUE for this process and what it starts; false when it cannot be set.
bool SetVariable(const char *name, const char *value);
