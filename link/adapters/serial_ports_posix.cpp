#include "link/adapters/serial_ports_posix.h"

#include "link/adapters/usb_ttys_posix.h"

std::vector<AdapterInfo> KeepSerial(const std::vector<AdapterInfo> &adapters,
                                    const std::string &serial) {
  std::vector<AdapterInfo> kept;
  for (const AdapterInfo &info : adapters) {
    if (info.serial.empty() || info.serial != serial) continue;
    kept.push_back(info);
    // The push has already raised the size, so the first one kept gets index 0.
    kept.back().index = static_cast<int>(kept.size()) - 1;
  }
  return kept;
}

std::vector<std::string> CandidatePorts(const LinkSettings &settings) {
  if (!settings.port.empty()) return {settings.port};
  if (settings.portsListed) return settings.ports;
  return AttachedFtdiPorts();
}

std::vector<AdapterInfo> SerialAdapters(const LinkSettings &settings) {
  std::vector<AdapterInfo> adapters = DescribePorts(CandidatePorts(settings), "/sys");
  if (!settings.serial.empty()) return KeepSerial(adapters, settings.serial);
  return adapters;
}

std::vector<std::string> SerialPortList(const LinkSettings &settings) {
  std::vector<std::string> ports;
  for (const AdapterInfo &info : SerialAdapters(settings)) ports.push_back(info.port);
  return ports;
}
