#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/adapters/serial_ports_posix.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string &path, const std::string &text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// A tty as the kernel shows it: the device directory somewhere under
// devices/, and class/tty/NAME a link to DEVICE/tty/NAME, whose `device`
// link points back up at the device directory.
void AddTty(const std::string &sys, const std::string &deviceDir, const std::string &name) {
  std::string classDir = deviceDir + "/tty/" + name;
  fs::create_directories(sys + "/" + classDir);
  fs::create_directory_symlink("../../../" + name, sys + "/" + classDir + "/device");
  fs::create_directories(sys + "/class/tty");
  fs::create_directory_symlink("../../" + classDir, sys + "/class/tty/" + name);
}

TEST(SerialPorts, DetectsFtdiTtysInNaturalOrder) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string sys = dir / "sys";
  const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1";
  WriteFile(sys + "/" + usb + "/idVendor", "1d6b\n");  // the root hub
  WriteFile(sys + "/" + usb + "/1-1/idVendor", "0403\n");
  WriteFile(sys + "/" + usb + "/1-2/idVendor", "0403\n");
  WriteFile(sys + "/" + usb + "/1-3/idVendor", "2341\n");  // an Arduino's CDC tty
  AddTty(sys, usb + "/1-1/1-1:1.0/ttyUSB10", "ttyUSB10");
  AddTty(sys, usb + "/1-2/1-2:1.0/ttyUSB2", "ttyUSB2");
  AddTty(sys, usb + "/1-3/1-3:1.0/ttyACM0", "ttyACM0");
  // A board UART with no USB device above it: the walk must stop at the tree's
  // root and not find the FTDI vendor written just outside it.
  AddTty(sys, "devices/platform/serial8250/ttyS0", "ttyS0");
  WriteFile(dir / "idVendor", "0403\n");
  // A virtual terminal has no device link at all.
  fs::create_directories(sys + "/class/tty/tty0");

  EXPECT_EQ(FindFtdiTtys(sys), (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB10"}));
  EXPECT_TRUE(FindFtdiTtys(dir / "absent").empty());
}

TEST(SerialPorts, PortListKeepsItsOrderAndDropsEmptyEntries) {
  struct Case {
    const char *value;
    std::vector<std::string> ports;
  };
  const Case cases[] = {
      {"", {}},
      {"/dev/pts/9:/dev/pts/3:/dev/ttyUSB0", {"/dev/pts/9", "/dev/pts/3", "/dev/ttyUSB0"}},
      {":/dev/a::/dev/b:", {"/dev/a", "/dev/b"}},
  };
  for (const Case &c : cases) EXPECT_EQ(ParsePortList(c.value), c.ports) << c.value;
}

TEST(SerialPorts, NaturalOrderComparesDigitRunsAsNumbers) {
  std::vector<std::string> names = {"ttyUSB10", "cu.usbserial-A9", "ttyUSB2", "ttyUSB002",
                                    "ttyACM1",  "ttyUSB1",         "cu.usbserial-A10"};
  std::sort(names.begin(), names.end(), NaturalLess);
  EXPECT_EQ(names, (std::vector<std::string>{"cu.usbserial-A9", "cu.usbserial-A10", "ttyACM1",
                                             "ttyUSB1", "ttyUSB002", "ttyUSB2", "ttyUSB10"}));
  // A strict order even where the numbers are equal.
  EXPECT_NE(NaturalLess("ttyUSB2", "ttyUSB002"), NaturalLess("ttyUSB002", "ttyUSB2"));
  EXPECT_FALSE(NaturalLess("ttyUSB2", "ttyUSB2"));
}

}  // namespace
