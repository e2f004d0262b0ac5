// Why an adapter could not be opened: each cause made for real, the tool's
// standard output exactly as before, status 0, and one line on standard
// error naming the port and the cause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

// A pseudo-terminal whose slave side is the port the tool is pointed at.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    char name[128];
    if (ptsname_r(master, name, sizeof name) == 0) path = name;
  }
  ~Pty() {
    if (holder >= 0) close(holder);
    if (master >= 0) close(master);
  }
  // Opens the slave here, as another program holding the port would.
  bool Hold() {
    holder = open(path.c_str(), O_RDWR | O_NOCTTY);
    return holder >= 0;
  }
  int master = -1;
  int holder = -1;
  std::string path;
};

enum class Cause {
  MissingPath, RegularFile, Folder, LockedPty, Flocked, Exclusive, NoPermission, NoLibrary
};

struct Case {
  const char *name;
  Cause cause;
  bool asNobody;  // needs root to switch to the unprivileged user
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class OpenFailure : public ::testing::TestWithParam<Case> {};

TEST_P(OpenFailure, StdoutAsBeforeAndOneLineOnStderr) {
  const Case &c = GetParam();
  if (c.asNobody && geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string hex = dir / "small.hex";
  WriteFile(hex, ":0400000001020304F2\n:00000001FF\n");
  Pty pty;
  ASSERT_FALSE(pty.path.empty());

  std::string port = pty.path;
  std::vector<std::string> env = {"HEXFLASH_LINK=serial"};
  std::string stdoutEnd = "Error:FT_Open failed\n\n";
  std::string line;
  switch (c.cause) {
    case Cause::MissingPath:
      port = dir / "ttyUSB9";
      line = "hexflash: " + port + ": no such port\n";
      break;
    case Cause::RegularFile:
      port = hex;
      line = "hexflash: " + port + ": is not a terminal\n";
      break;
    // The system's own words, begun in lower case inside the sentence.
    case Cause::Folder:
      port = dir.path();
      line = "hexflash: " + port + ": is a directory\n";
      break;
    case Cause::LockedPty: {
      int lock = 1;  // a slave side still locked opens with EIO
      ASSERT_EQ(ioctl(pty.master, TIOCSPTLCK, &lock), 0);
      line = "hexflash: " + port + ": input/output error\n";
      break;
    }
    case Cause::Flocked:
      ASSERT_TRUE(pty.Hold());
      ASSERT_EQ(flock(pty.holder, LOCK_EX | LOCK_NB), 0);
      line = "hexflash: " + port + ": in use by another program\n";
      break;
    case Cause::Exclusive:
      // Open to everyone, but held exclusively: only root passes TIOCEXCL by.
      ASSERT_EQ(chmod(port.c_str(), 0666), 0);
      ASSERT_TRUE(pty.Hold());
      ASSERT_EQ(ioctl(pty.holder, TIOCEXCL), 0);
      line = "hexflash: " + port + ": in use by another program\n";
      break;
    case Cause::NoPermission:
      ASSERT_EQ(chmod(port.c_str(), 0600), 0);
      line = "hexflash: " + port +
             ": permission denied (add your user to the dialout group and log in again, or "
             "install the udev rule)\n";
      break;
    case Cause::NoLibrary: {
      const std::string library = dir / "libftd2xx.so";
      env = {"HEXFLASH_LINK=d2xx", "HEXFLASH_D2XX_LIBRARY=" + library};
      stdoutEnd = "Error:FT_ListDevices failed\n\n";
      line = "hexflash: " + library + ": cannot be loaded: " + library +
             ": cannot open shared object file: No such file or directory\n";
      break;
    }
  }
  env.push_back("HEXFLASH_PORT=" + port);

  // "nobody" runs a copy of the tool from the test's folder, which it can enter.
  std::string tool = HEXFLASH_BINARY_DIR "/hexflash";
  ChildSetup setup;
  if (c.asNobody) {
    tool = dir / "hexflash";
    std::filesystem::copy_file(HEXFLASH_BINARY_DIR "/hexflash", tool);
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    setup.runAsUid = 65534;
  }
  const ProcessResult run =
      ChildProcess({tool, "p", hex}, CleanEnvironment(env), setup).Finish(kToolLimitMs);
  EXPECT_EQ(run.out, kBanner + "Open target file " + hex + " OK! \nRead hex file " + hex +
                         " OK\nOpen target device:ID 255 " + stdoutEnd);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, line);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailure,
    ::testing::Values(Case{"MissingPath", Cause::MissingPath, false},
                      Case{"RegularFile", Cause::RegularFile, false},
                      Case{"Folder", Cause::Folder, false},
                      Case{"LockedPty", Cause::LockedPty, false},
                      Case{"HeldWithFlock", Cause::Flocked, false},
                      Case{"HeldExclusively", Cause::Exclusive, true},
                      Case{"NoPermission", Cause::NoPermission, true},
                      Case{"MissingLibrary", Cause::NoLibrary, false}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
