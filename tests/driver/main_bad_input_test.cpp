// Broken input never gets past the reader: each file gives its message and
// status 0, and the adapter search ("Open target device") never starts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/file_text.h"
#include "tests/support/malformed_hex.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

const std::string kIllegal = "Error:Illigal file format!!\n";
const std::string kNoEnd = "Error:missing end of file record\n";
const std::string kUnableToOpen = "\nError:unable to opne target file\n";

void ExpectRefused(const std::string &path, const std::string &afterLabel) {
  const ProcessResult run = RunTool({"p", path}, NoAdapters());
  EXPECT_EQ(run.out,
            kBanner + "Open target file " + path + " OK! \nRead hex file " + path + " " + afterLabel);
  EXPECT_EQ(run.out.find("Open target device"), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);  // also not a crash: that would be 128 + signal
}

TEST(BadInput, EveryRefusalOfTheReaderEndsTheRun) {
  TempDir dir;
  int n = 0;
  for (const MalformedHex &c : MalformedHexFiles()) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / ("case" + std::to_string(n++) + ".hex");
    WriteFile(path, c.text);
    ExpectRefused(path, c.message);
  }
}

TEST(BadInput, OneLineOf100MegabytesIsRefused) {
  TempDir dir;
  const std::string path = dir / "one-line.hex";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, 'A');
    out << ":10000000";
    for (int i = 0; i < 100; ++i) out << block;
    out << "\n:00000001FF\n";
  }
  ExpectRefused(path, kIllegal);
}

TEST(BadInput, MissingFileOrDirectoryCannotBeOpened) {
  TempDir dir;
  for (const std::string &path : {dir / "absent.hex", dir.path()}) {
    SCOPED_TRACE(path);
    const ProcessResult run = RunTool({"p", path}, NoAdapters());
    EXPECT_EQ(run.out, kBanner + "Open target file " + path + " " + kUnableToOpen);
    EXPECT_EQ(run.status, 0);
  }
}

// Root reads any file whatever its mode, so as root the tool is run as the
// unprivileged user "nobody" (65534).
TEST(BadInput, FileWithoutReadPermissionCannotBeOpened) {
  const int uid = geteuid() == 0 ? 65534 : -1;
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir / "locked.hex";
  WriteFile(path, ":00000001FF\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // The build folder may sit below a folder "nobody" cannot enter, so that
  // user runs a copy of the tool from the test's own folder.
  const std::string tool = dir / "hexflash";
  std::filesystem::copy_file(HEXFLASH_BINARY_DIR "/hexflash", tool);
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  ChildSetup setup;
  setup.runAsUid = uid;
  const ProcessResult run =
      ChildProcess({tool, "p", path}, CleanEnvironment(NoAdapters()), setup).Finish(kToolLimitMs);
  EXPECT_EQ(run.out, kBanner + "Open target file " + path + " " + kUnableToOpen);
  EXPECT_EQ(run.status, 0);
}

// A read-out into a folder the user cannot write to is refused before any
// adapter is opened; a read-only file there is left alone.
TEST(BadInput, ReadOutIntoAFolderWithoutWritePermission) {
  const int uid = geteuid() == 0 ? 65534 : -1;
  TempDir dir;
  const std::string tool = dir / "hexflash";
  std::filesystem::copy_file(HEXFLASH_BINARY_DIR "/hexflash", tool);
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  WriteFile(dir / "old.hex", "kept\n");
  ASSERT_EQ(chmod((dir / "old.hex").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  ChildSetup setup;
  setup.runAsUid = uid;
  for (const char *name : {"new.hex", "old.hex"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    const ProcessResult run =
        ChildProcess({tool, "--read", path}, CleanEnvironment(NoAdapters()), setup)
            .Finish(kToolLimitMs);
    EXPECT_EQ(run.out, kBanner + "Error:unable to write " + path + "\n");
    EXPECT_EQ(run.err, "hexflash: " + path + ": Permission denied\n");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(ReadFile(dir / "old.hex"), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.hex"));
  chmod(dir.path().c_str(), 0755);
}

}  // namespace
