// The spellings of Windows COM ports: what is opened, what compares equal,
// what counts as a COM port.
#include "link/adapters/com_port_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  const char *typed;
  const char *opened;  // ComDevicePath
  const char *key;     // ComPortKey
  bool comPort;        // IsComPortName
};

TEST(ComPortNames, OpenedKeyedAndRecognised) {
  const NameCase cases[] = {
      {"COM3", "\\\\.\\COM3", "COM3", true},
      {"com12", "\\\\.\\com12", "COM12", true},
      {"\\\\.\\COM12", "\\\\.\\COM12", "COM12", true},
      {"\\\\.\\com7", "\\\\.\\com7", "COM7", true},
      {"\\\\?\\COM4", "\\\\?\\COM4", "COM4", true},
      // A virtual port driver's own name opens as typed, but is no COMn.
      {"\\\\.\\CNCA0", "\\\\.\\CNCA0", "CNCA0", false},
      {"COM", "\\\\.\\COM", "COM", false},
      {"COM0", "\\\\.\\COM0", "COM0", false},
      {"COM3x", "\\\\.\\COM3x", "COM3X", false},
      {"LPT1", "\\\\.\\LPT1", "LPT1", false},
      // Nine digits are the most a number takes; ten could wrap past every port.
      {"COM999999999", "\\\\.\\COM999999999", "COM999999999", true},
      {"COM1234567890", "\\\\.\\COM1234567890", "COM1234567890", false},
  };
  for (const NameCase &c : cases) {
    EXPECT_EQ(ComDevicePath(c.typed), c.opened) << c.typed;
    EXPECT_EQ(ComPortKey(c.typed), c.key) << c.typed;
    EXPECT_EQ(IsComPortName(c.typed), c.comPort) << c.typed;
  }
}

}  // namespace
