// Broken input never gets past the reader: each file gives its message and
// status 0, says why on standard error, and the adapter search ("Open target
// device") never starts. A file with losses goes on as before, each loss
// told on standard error, unless HEXFLASH_STRICT refuses it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/malformed_hex.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

const std::string kIllegal = "Error:Illigal file format!!\n";
const std::string kNoEnd = "Error:missing end of file record\n";
const std::string kUnableToOpen = "\nError:unable to opne target file\n";

void ExpectRefused(const std::string &path, const std::string &afterLabel, const std::string &why,
                   const std::vector<std::string> &env = NoAdapters()) {
  const ProcessResult run = RunTool({"p", path}, env);
  EXPECT_EQ(run.out,
            kBanner + "Open target file " + path + " OK! \nRead hex file " + path + " " + afterLabel);
  EXPECT_EQ(run.out.find("Open target device"), std::string::npos);
  EXPECT_EQ(run.err, why);
  EXPECT_EQ(run.status, 0);  // also not a crash: that would be 128 + signal
}

TEST(BadInput, EveryRefusalOfTheReaderEndsTheRun) {
  TempDir dir;
  int n = 0;
  for (const MalformedHex &c : MalformedHexFiles()) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / ("case" + std::to_string(n++) + ".hex");
    WriteFile(path, c.text);
    ExpectRefused(path, c.message,
                  "hexflash: " + path + ": line " + std::to_string(c.line) + ": " + c.reason + "\n");
  }
}

const std::string kOutOfReach =
    ": 4 bytes at byte addresses 0x20000-0x20003 are beyond the loader's reach (slot 0xFFFF) and "
    "were not written\n";
const std::string kGivenTwice =
    ": 3 bytes are given more than once; the last record for each was kept (first at line 3, byte "
    "address 0x00000)\n";
const std::string kBadChecksum =
    ": line 2: checksum 0x00, the record's bytes give 0xF2 (1 record with a wrong or missing "
    "checksum)\n";
// What a run past the reader says with no adapter to try.
const std::string kNoAdapter =
    "hexflash: no FTDI adapter found (--port PATH or HEXFLASH_PORT=PATH uses any serial port; hexflash --list "
    "shows what is seen)\n";
const std::string kStrictRefusal =
    ": refused: --strict/HEXFLASH_STRICT accepts no wrong or missing checksum, unreachable data or bytes "
    "given twice\n";

const struct LossyFile {
  const char *what;
  std::string text;
  std::vector<std::string> causes;  // each after "hexflash: PATH"
} kLossyFiles[] = {
    {"data out of reach", ":0400000001020304F2\n:020000040002F8\n:0400000001020304F2\n:00000001FF\n",
     {kOutOfReach}},
    {"bytes given twice", ":0400000001020304F2\n\n:0400000001020304F2\n:00000001FF\n", {kGivenTwice}},
    {"a wrong checksum", ":00000003FD\n:040000000102030400\n:00000001FF\n", {kBadChecksum}},
    {"all three",
     ":00000003FD\n:040000000102030400\n:0400000001020304F2\n:020000040002F8\n"
     ":0400000001020304F2\n:00000001FF\n",
     {kOutOfReach, kGivenTwice, kBadChecksum}},
};

// The run goes on with the output and status it always had; each loss is
// one line on standard error, after the label's "OK".
TEST(BadInput, LossesAreToldAndTheRunGoesOn) {
  TempDir dir;
  int n = 0;
  for (const LossyFile &c : kLossyFiles) {
    for (const char *strict : {"HEXFLASH_STRICT", "HEXFLASH_STRICT=", "HEXFLASH_STRICT=0"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + strict);
      const std::string path = dir / ("lossy" + std::to_string(n++) + ".hex");
      WriteFile(path, c.text);
      std::vector<std::string> env = NoAdapters();
      env.push_back(strict);
      const ProcessResult run = RunTool({"p", path}, env);
      EXPECT_EQ(run.out, kBanner + "Open target file " + path + " OK! \nRead hex file " + path +
                             " OK\nOpen target device:ID 255 Error:Found no FT device\n\n");
      std::string err;
      for (const std::string &cause : c.causes) err += "hexflash: " + path + cause;
      EXPECT_EQ(run.err, err + kNoAdapter);
      EXPECT_EQ(run.status, 0);
    }
  }
}

// HEXFLASH_STRICT=1: the same losses refuse the file, with the malformed
// file's line, before any adapter is opened.
TEST(BadInput, StrictRefusesEveryLoss) {
  TempDir dir;
  int n = 0;
  for (const LossyFile &c : kLossyFiles) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / ("strict" + std::to_string(n++) + ".hex");
    WriteFile(path, c.text);
    std::string err;
    for (const std::string &cause : c.causes) err += "hexflash: " + path + cause;
    err += "hexflash: " + path + kStrictRefusal;
    std::vector<std::string> env = NoAdapters();
    env.push_back("HEXFLASH_STRICT=1");
    ExpectRefused(path, kIllegal, err, env);
  }
  // A clean file is not touched by it, and a refusal keeps its own reason.
  const std::string clean = dir / "clean.hex";
  WriteFile(clean, ":0400000001020304F2\n:00000001FF\n");
  const ProcessResult run = RunTool({"p", clean}, {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=",
                                                   "HEXFLASH_STRICT=1"});
  EXPECT_EQ(run.out, kBanner + "Open target file " + clean + " OK! \nRead hex file " + clean +
                         " OK\nOpen target device:ID 255 Error:Found no FT device\n\n");
  EXPECT_EQ(run.err, kNoAdapter);
  const std::string noEnd = dir / "no-end.hex";
  WriteFile(noEnd, ":040000000102030400\n");
  ExpectRefused(noEnd, kNoEnd,
                "hexflash: " + noEnd +
                    ": line 1: the file ends without an end record (:00000001FF)\n",
                {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=", "HEXFLASH_STRICT=1"});
}

// Data, but none where the loader writes: refused like a malformed file in
// every mode and operation that reads one, so nothing reports success for
// a board that got nothing. A file without data records keeps its run.
TEST(BadInput, DataAllBeyondTheLoaderIsRefused) {
  TempDir dir;
  const std::string far = dir / "far.hex";
  WriteFile(far, ":020000040003F7\n:0400000001020304F2\n:00000001FF\n");  // byte address 0x30000
  const std::string config = dir / "config.hex";
  WriteFile(config, ":020000040100F9\n:0400000001020304F2\n:00000001FF\n");  // 0x1000000
  const std::string why =
      ": refused: not one of its 4 data bytes lies below byte address 0x20000, where the loader "
      "writes; the board would get nothing\n";
  const std::string dropped =
      ": 4 bytes at byte addresses 0x30000-0x30003 are beyond the loader's reach (slot 0xFFFF) and "
      "were not written\n";
  for (const std::vector<std::string> &words :
       std::vector<std::vector<std::string>>{{"p"}, {"w"}, {"--verify"}, {"--check"}}) {
    for (const std::string &path : {far, config}) {
      SCOPED_TRACE(words[0] + " " + path);
      const ProcessResult run = RunTool({words[0], path}, NoAdapters());
      EXPECT_EQ(run.out, kBanner + "Open target file " + path + " OK! \nRead hex file " + path + " " +
                             kIllegal);
      EXPECT_EQ(run.err, (path == far ? "hexflash: " + path + dropped : "") + "hexflash: " + path + why);
      EXPECT_EQ(run.status, 0);
    }
  }
  const std::string empty = dir / "empty.hex";
  WriteFile(empty, ":020000040003F7\n:00000001FF\n");
  const ProcessResult run = RunTool({"p", empty}, NoAdapters());
  EXPECT_EQ(run.out, kBanner + "Open target file " + empty + " OK! \nRead hex file " + empty +
                         " OK\nOpen target device:ID 255 Error:Found no FT device\n\n");
  EXPECT_EQ(run.err, "hexflash: " + empty +
                         " holds no program data below byte address 0x20000; nothing was erased or "
                         "written\n" + kNoAdapter);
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
  ExpectRefused(path, kIllegal,
                "hexflash: " + path +
                    ": line 1: the record is more than 65536 characters, longer than 255\n");
}

TEST(BadInput, MissingFileOrDirectoryCannotBeOpened) {
  TempDir dir;
  const struct {
    std::string path;
    const char *why;
  } cases[] = {{dir / "absent.hex", "No such file or directory"}, {dir.path(), "Is a directory"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const ProcessResult run = RunTool({"p", c.path}, NoAdapters());
    EXPECT_EQ(run.out, kBanner + "Open target file " + c.path + " " + kUnableToOpen);
    EXPECT_EQ(run.err, "hexflash: " + c.path + ": " + c.why + "\n");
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
  EXPECT_EQ(run.err, "hexflash: " + path + ": Permission denied\n");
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
