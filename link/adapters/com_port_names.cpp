#include "link/adapters/com_port_names.h"

#include <cctype>
#include <cstdlib>

namespace {

bool HasDevicePrefix(const std::string &name) {
  return name.size() > 4 && name[0] == '\\' && name[1] == '\\' && (name[2] == '.' || name[2] == '?') &&
         name[3] == '\\';
}

// The port's number, or 0 for a name that is not COM followed by digits.
unsigned long ComNumber(const std::string &key) {
  if (key.size() < 4 || key.compare(0, 3, "COM") != 0) return 0;
  for (size_t i = 3; i < key.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(key[i]))) return 0;
  if (key.size() > 12) return 0;  // past every port number
  return std::strtoul(key.c_str() + 3, nullptr, 10);
}

}  // namespace

std::string ComDevicePath(const std::string &name) {
  return HasDevicePrefix(name) ? name : "\\\\.\\" + name;
}

std::string ComPortKey(const std::string &name) {
  std::string key = HasDevicePrefix(name) ? name.substr(4) : name;
  for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

bool IsComPortName(const std::string &name) { return ComNumber(ComPortKey(name)) != 0; }
