#include "link/adapters/serial_ports_posix.h"

#include "link/adapters/usb_ttys_posix.h"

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
