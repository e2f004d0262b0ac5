// The names of Windows COM ports as people type them: COM3, com3, \\.\COM12.
// Plain text handling, so it is the same (and tested) on every host.
#pragma once

#include <string>

// What CreateFile opens: the name as typed when it already starts with
// \\.\ or \\?\, else \\.\ in front (COM10 and above open only so).
std::string ComDevicePath(const std::string &name);

// One spelling per port: without \\.\ or \\?\, in upper case ("\\.\com12" is
// COM12), so two names for one port compare equal.
std::string ComPortKey(const std::string &name);

// COM followed by a number, in any case, with or without \\.\ in front.
bool IsComPortName(const std::string &name);
