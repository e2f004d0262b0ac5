#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/adapters/serial_ports_posix.h"
#include "link/adapters/usb_ttys_posix.h"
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

// Serial numbers come from the USB device folder above the tty, whatever name
// the port was given (by-id and by-path links are followed); a tty with no
// USB device or no serial file never matches a wanted serial number.
TEST(SerialPorts, SerialNumbersComeFromTheUsbDeviceAndFilterInOrder) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string sys = dir / "sys";
  const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1";
  WriteFile(sys + "/" + usb + "/1-1/idVendor", "0403\n");
  WriteFile(sys + "/" + usb + "/1-1/serial", "A10K2XYZ\n");
  WriteFile(sys + "/" + usb + "/1-1/product", "FT232R USB UART\n");
  WriteFile(sys + "/" + usb + "/1-2/idVendor", "0403\n");
  WriteFile(sys + "/" + usb + "/1-2/serial", "B77\n");
  WriteFile(sys + "/" + usb + "/1-3/idVendor", "0403\n");  // no serial file
  AddTty(sys, usb + "/1-1/1-1:1.0/ttyUSB0", "ttyUSB0");
  AddTty(sys, usb + "/1-2/1-2:1.0/ttyUSB1", "ttyUSB1");
  AddTty(sys, usb + "/1-3/1-3:1.0/ttyUSB2", "ttyUSB2");
  // A by-path style link to ttyUSB1, its name holding ':'.
  const std::string dev = dir / "dev";
  fs::create_directories(dev);
  std::ofstream(dev + "/ttyUSB1").put('\0');
  fs::create_symlink(dev + "/ttyUSB1", dev + "/pci-0000:00:14.0-usb-0:2:1.0-port0");

  const std::vector<AdapterInfo> all = DescribePorts(
      {"/dev/ttyUSB0", dev + "/pci-0000:00:14.0-usb-0:2:1.0-port0", "/dev/ttyUSB2", "/dev/pts/4",
       "/dev/ttyUSB1"},
      sys);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].serial, "A10K2XYZ");
  EXPECT_EQ(all[0].description, "FT232R USB UART");
  EXPECT_EQ(all[1].serial, "B77");
  EXPECT_EQ(all[1].port, dev + "/pci-0000:00:14.0-usb-0:2:1.0-port0");
  EXPECT_EQ(all[2].serial, "");
  EXPECT_EQ(all[3].serial, "");
  for (int k = 0; k < 5; ++k) EXPECT_EQ(all[static_cast<size_t>(k)].index, k);

  const std::vector<AdapterInfo> kept = KeepSerial(all, "B77");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].port, all[1].port);
  EXPECT_EQ(kept[0].index, 0);
  EXPECT_EQ(kept[1].port, "/dev/ttyUSB1");
  EXPECT_EQ(kept[1].index, 1);
  EXPECT_TRUE(KeepSerial(all, "").empty());
  EXPECT_TRUE(KeepSerial(all, "A10K2").empty());
}

// One port is one path as typed, ':' and all, and beats the list of ports;
// a given empty list names none.
TEST(SerialPorts, OnePortBeatsThePortList) {
  struct Case {
    std::string port;
    bool listed;
    std::vector<std::string> ports;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", true, {"/dev/a", "/dev/b"},
       {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"}},
      {"", true, {"/dev/a", "/dev/b"}, {"/dev/a", "/dev/b"}},
      {"", true, {}, {}},
  };
  for (const Case &c : cases) {
    LinkSettings settings;
    settings.port = c.port;
    settings.portsListed = c.listed;
    settings.ports = c.ports;
    EXPECT_EQ(CandidatePorts(settings), c.expected) << c.port;
  }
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
