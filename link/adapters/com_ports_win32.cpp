#include "link/adapters/com_ports_win32.h"

// clang-format off: windows.h must come before the SetupAPI headers.
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cctype>

#include "link/adapters/com_port_names.h"
#include "link/adapters/natural_order.h"

namespace {

// The setup class of serial and parallel ports.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string Upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string DeviceId(DEVINST node) {
  char id[MAX_DEVICE_ID_LEN + 1] = "";
  if (CM_Get_Device_IDA(node, id, sizeof id, 0) != CR_SUCCESS) return "";
  return id;
}

// The four hex digits after KEY ("VID_") in an instance ID; empty if none.
std::string HexAfter(const std::string &id, const char *key) {
  const size_t at = id.find(key);
  if (at == std::string::npos || at + 4 + 4 > id.size()) return "";
  const std::string digits = id.substr(at + 4, 4);
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
  return Lower(digits);
}

// The USB device above a port's node: its VID:PID and, where the device has
// one, its serial number, the last part of its instance ID
// ("USB\VID_0403&PID_6001\A10K2XYZ"). An ID Windows made up for a device
// without a serial number holds '&'. The FTDI driver puts a node of its own
// (FTDIBUS\...) and a composite device an interface (&MI_) in between.
void DescribeUsb(DEVINST node, AdapterInfo *info) {
  for (int depth = 0; depth < 4; ++depth) {
    const std::string id = Upper(DeviceId(node));
    if (id.compare(0, 8, "USB\\VID_") == 0 && id.find("&MI_") == std::string::npos) {
      const std::string vid = HexAfter(id, "VID_"), pid = HexAfter(id, "PID_");
      if (!vid.empty() && !pid.empty()) info->usbId = vid + ":" + pid;
      const std::string serial = DeviceId(node).substr(id.rfind('\\') + 1);
      if (!serial.empty() && serial.find('&') == std::string::npos) info->serial = serial;
      return;
    }
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return;
    node = parent;
  }
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA *device, DWORD property) {
  char text[512] = "";
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, &type,
                                         reinterpret_cast<BYTE *>(text), sizeof text - 1, nullptr) ||
      type != REG_SZ)
    return "";
  text[sizeof text - 1] = '\0';
  return text;
}

// A REG_SZ value, read whole; empty when it is not there or not text.
std::string TextValue(HKEY key, const char *name) {
  char text[256] = "";
  DWORD type = 0, size = sizeof text - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return "";
  text[size < sizeof text ? size : sizeof text - 1] = '\0';
  return text;
}

void AddSetupApiPorts(std::vector<AdapterInfo> *ports) {
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device;
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string name = TextValue(key, "PortName");
    RegCloseKey(key);
    if (!IsComPortName(name)) continue;  // a printer port of the same class
    AdapterInfo info{name, "", Property(set, &device, SPDRP_FRIENDLYNAME), 0};
    if (info.description.empty()) info.description = Property(set, &device, SPDRP_DEVICEDESC);
    info.describeInList = true;
    DescribeUsb(device.DevInst, &info);
    ports->push_back(info);
  }
  SetupDiDestroyDeviceInfoList(set);
}

bool Listed(const std::vector<AdapterInfo> &ports, const std::string &name) {
  for (const AdapterInfo &info : ports)
    if (ComPortKey(info.port) == ComPortKey(name)) return true;
  return false;
}

// Every serial port driver writes its ports here, wine's for the ttys it maps.
void AddRegistryPorts(std::vector<AdapterInfo> *ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; ++i) {
    char name[256], data[256];
    DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE *>(data),
                      &dataSize) != ERROR_SUCCESS)
      break;
    if (type != REG_SZ) continue;
    data[dataSize < sizeof data ? dataSize : sizeof data - 1] = '\0';
    const std::string port = data;
    if (IsComPortName(port) && !Listed(*ports, port)) ports->push_back({port, "", "", 0});
  }
  RegCloseKey(key);
}

}  // namespace

std::vector<AdapterInfo> AttachedComPorts() {
  std::vector<AdapterInfo> ports;
  AddSetupApiPorts(&ports);
  AddRegistryPorts(&ports);
  std::stable_sort(ports.begin(), ports.end(), [](const AdapterInfo &a, const AdapterInfo &b) {
    return NaturalLess(ComPortKey(a.port), ComPortKey(b.port));
  });
  for (size_t k = 0; k < ports.size(); ++k) ports[k].index = static_cast<int>(k);
  return ports;
}

std::vector<AdapterInfo> ComAdapters(const LinkSettings &settings) {
  std::vector<AdapterInfo> adapters;
  std::vector<std::string> named;
  if (!settings.port.empty()) {
    named = {settings.port};
  } else if (settings.portsListed) {
    named = settings.ports;
  } else {
    adapters = AttachedComPorts();
  }
  if (!named.empty()) {
    // A named port keeps its spelling; what the system knows of it comes along.
    const std::vector<AdapterInfo> known = AttachedComPorts();
    for (const std::string &name : named) {
      AdapterInfo info{name, "", "", static_cast<int>(adapters.size())};
      for (const AdapterInfo &k : known) {
        if (ComPortKey(k.port) != ComPortKey(name)) continue;
        info = k;
        info.port = name;
        info.index = static_cast<int>(adapters.size());
      }
      adapters.push_back(info);
    }
  }
  if (!settings.serial.empty()) return KeepSerial(adapters, settings.serial);
  return adapters;
}
