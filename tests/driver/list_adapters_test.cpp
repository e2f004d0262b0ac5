// hexflash --list on the serial backend: the ports a run would try, in its
// order, none of them opened, and exit status 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/list_adapters.h"
#include "tests/support/run_tool.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/tool_text.h"

namespace {

struct Case {
  const char *name;
  std::vector<std::string> env;  // "@" in a value stands for the held pty's path
  std::vector<std::string> args;
  std::string listed;            // after the banner; "@" as above
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string WithPty(std::string text, const std::string &pty) {
  for (size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += pty.size())
    text.replace(at, 1, pty);
  return text;
}

class ListAdapters : public ::testing::TestWithParam<Case> {};

TEST_P(ListAdapters, ListsInOrderAndOpensNothing) {
  const Case &c = GetParam();
  // A port another program holds: opening it would fail and say so on
  // standard error, so a silent listing shows it was not opened.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char name[128];
  ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
  int holder = open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  std::vector<std::string> env = {"HEXFLASH_LINK=serial"};
  for (const std::string &e : c.env) env.push_back(WithPty(e, name));
  const ProcessResult run = RunTool(c.args, env);
  EXPECT_EQ(run.out, kBanner + WithPty(c.listed, name));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  close(holder);
  close(master);
}

const char kByPath[] = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0";

INSTANTIATE_TEST_SUITE_P(
    Cases, ListAdapters,
    ::testing::Values(
        Case{"PortListInItsOrder", {"HEXFLASH_PORTS=/dev/ttyUSB7:@"}, {"--list"},
             "0: /dev/ttyUSB7\n1: @\n"},
        Case{"OnePortAsTypedBeatsTheList",
             {std::string("HEXFLASH_PORT=") + kByPath, "HEXFLASH_PORTS=@"}, {"--list"},
             std::string("0: ") + kByPath + "\n"},
        Case{"NoPorts", {"HEXFLASH_PORTS="}, {"--list"}, "Found no FT device\n"},
        // An empty filter counts as unset: the pty is listed.
        Case{"EmptySerialIsNoFilter", {"HEXFLASH_PORTS=@", "HEXFLASH_SERIAL="}, {"--list"}, "0: @\n"},
        // A pty has no USB serial number, so it never matches one.
        Case{"SerialMatchesNoPty", {"HEXFLASH_PORTS=@", "HEXFLASH_SERIAL=A10K2XYZ"}, {"--list"},
             "Found no FT device\n"},
        // After flags in front.
        Case{"AfterAFlag", {"HEXFLASH_PORTS=@"}, {"--baud", "19200", "--list"}, "0: @\n"}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The printer fed what no pty can give: a USB tty with sysfs texts, and
// library indexes with and without the chip's description. A path names the
// adapter by itself; only an index gets the description.
TEST(PrintAdapterList, DescriptionOnlyAfterALibraryIndex) {
  const std::vector<AdapterInfo> adapters = {
      {"/dev/ttyUSB0", "A10K2XYZ", "FT232R USB UART", 0, false},
      {"d2xx:1", "FTB2", "Dual RS232", 1, true},
      {"d2xx:2", "", "", 2, true},
  };
  EXPECT_EQ(PrintedBy([&] { PrintAdapterList(adapters); }),
            "0: /dev/ttyUSB0\n"
            "  serial A10K2XYZ\n"
            "1: d2xx:1 Dual RS232\n"
            "  serial FTB2\n"
            "2: d2xx:2\n");
  EXPECT_EQ(PrintedBy([] { PrintAdapterList({}); }), "Found no FT device\n");
}

}  // namespace
