#include "link/adapters/serial_ports_posix.h"

#include <cstdlib>

#include "link/adapters/usb_ttys_posix.h"

std::vector<std::string> ParsePortList(const std::string &value) {
  std::vector<std::string> ports;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    if (end > start) ports.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return ports;
}

std::vector<std::string> CandidatePorts() {
  // One port, as typed: by-path names hold ':' and must not be split.
  const char *one = std::getenv("HEXFLASH_PORT");
  if (one != nullptr && *one != '\0') return {one};
  if (const char *listed = std::getenv("HEXFLASH_PORTS")) return ParsePortList(listed);
  return AttachedFtdiPorts();
}

std::vector<AdapterInfo> SerialAdapters() {
  std::vector<AdapterInfo> adapters = DescribePorts(CandidatePorts(), "/sys");
  if (const char *serial = SerialNumberWanted()) return KeepSerial(adapters, serial);
  return adapters;
}

std::vector<std::string> SerialPortList() {
  std::vector<std::string> ports;
  for (const AdapterInfo &info : SerialAdapters()) ports.push_back(info.port);
  return ports;
}
