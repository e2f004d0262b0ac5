#include "link/adapters/usb_ttys_posix.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>

std::vector<std::string> DirectoryNames(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  // A directory that cannot be opened looks the same to the caller as an empty one.
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

namespace {

// On failure *out keeps its old value, which UsbDeviceOfPort relies on for its fallback.
bool RealPath(const std::string &path, std::string *out) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  *out = buffer;
  return true;
}

// Walks from `dir` up to the first directory holding idVendor (the USB
// device), never above `root`.
bool UsbDeviceOf(std::string dir, const std::string &root, std::string *usb) {
  // The size test stops the climb at the root itself, and the slash test keeps a root of "/sys"
  // from matching "/system". The root "/" is its own separator, so it skips that test.
  while (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 &&
         (root == "/" || dir[root.size()] == '/')) {
    std::ifstream file(dir + "/idVendor");
    std::string vendor;
    // The file must hold a word: a missing or blank idVendor sends the climb one directory further
    // up.
    if (file >> vendor) {
      *usb = dir;
      return true;
    }
    dir.erase(dir.rfind('/'));
    if (dir.empty()) break;
  }
  return false;
}

// The first line of a sysfs attribute; empty when there is none.
std::string Attribute(const std::string &dir, const char *name) {
  std::ifstream file(dir + "/" + name);
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

bool HasFtdiVendor(const std::string &dir, const std::string &root) {
  std::string usb;
  if (!UsbDeviceOf(dir, root, &usb)) return false;
  std::string vendor = Attribute(usb, "idVendor");
  std::transform(vendor.begin(), vendor.end(), vendor.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return vendor == "0403";
}

// The USB device folder of the tty a port path names (through any by-id or
// by-path link); false for a port sysfs does not know.
bool UsbDeviceOfPort(const std::string &port, const std::string &sysroot, std::string *usb) {
  std::string root;
  if (!RealPath(sysroot, &root)) return false;
  std::string target = port;
  // The result is ignored on purpose: if the path does not resolve, its last component as given is
  // looked up instead.
  RealPath(port, &target);
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole text is the name.
  const std::string name = target.substr(target.rfind('/') + 1);
  if (name.empty()) return false;
  std::string device;
  if (!RealPath(sysroot + "/class/tty/" + name + "/device", &device)) return false;
  return UsbDeviceOf(device, root, usb);
}

}  // namespace

std::vector<std::string> FindFtdiTtys(const std::string &sysroot) {
  std::vector<std::string> names;
  std::string root;
  if (!RealPath(sysroot, &root)) return names;
  const std::string ttys = sysroot + "/class/tty";
  for (const std::string &name : DirectoryNames(ttys)) {
    std::string device;
    if (!RealPath(ttys + "/" + name + "/device", &device)) continue;  // virtual tty
    if (HasFtdiVendor(device, root)) names.push_back(name);
  }
  // The directory order is not defined, so sorting is what makes the adapter order repeatable.
  std::sort(names.begin(), names.end(), NaturalLess);
  for (std::string &name : names) name = "/dev/" + name;
  return names;
}

std::vector<AdapterInfo> DescribePorts(const std::vector<std::string> &ports,
                                       const std::string &sysroot) {
  std::vector<AdapterInfo> adapters;
  for (const std::string &port : ports) {
    AdapterInfo info{port, "", "", static_cast<int>(adapters.size())};
    std::string usb;
    // A port without a USB device is still added, with empty texts, so each index matches the
    // position in ports.
    if (UsbDeviceOfPort(port, sysroot, &usb)) {
      info.serial = Attribute(usb, "serial");
      info.description = Attribute(usb, "product");
    }
    adapters.push_back(info);
  }
  return adapters;
}
