// build/hexflash as a real process: exact output and exit status of the
// command line and start-up, up to the hand-over to the adapter search.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_cases.h"
#include "tests/support/tool_text.h"

namespace {

const std::string kSmallHex = ":020000040000FA\n:0400000001020304F2\n:00000001FF\n";
const std::string kNoDevice = "Open target device:ID 255 Error:Found no FT device\n\n";

std::string Opened(const std::string &shown) {
  return "Open target file " + shown + " OK! \nRead hex file " + shown + " OK\n";
}

// Standard output as it always was; standard error says what to type.
TEST(HexflashCli, ArgumentErrorsStopRightAfterTheBanner) {
  const std::string kHint = " (hexflash --help lists them)\n";
  const std::string kUsage = "hexflash: usage: hexflash [FLAGS] ";
  const std::string kMode = "': the mode is p (program) or w (program the child), lower case";
  ExpectToolCases({
      {{"p", "x.hex", "1", "2", "3"}, "Error:argument exceed\n",
       kUsage + "MODE FILE [DEVICE_ID [CHILD_ID]]" + kHint},
      {{"P", "x.hex"}, "Error:unknown mode option\n", "hexflash: unknown mode 'P" + kMode + kHint},
      {{"x"}, "Error:unknown mode option\n", "hexflash: unknown mode 'x" + kMode + kHint},
      {{"", "x.hex", "1"}, "Error:unknown mode option\n", "hexflash: unknown mode '" + kMode + kHint},
      {{"--verify"}, "Error:missing FILE\n", kUsage + "--verify FILE [DEVICE_ID [CHILD_ID]]" + kHint},
      {{"--read"}, "Error:missing FILE\n", kUsage + "--read FILE [DEVICE_ID [CHILD_ID]]" + kHint},
      {{"--verify", "x.hex", "1", "2", "3"}, "Error:argument exceed\n",
       kUsage + "--verify FILE [DEVICE_ID [CHILD_ID]]" + kHint},
      {{"--read", "x.hex", "1", "2", "3"}, "Error:argument exceed\n",
       kUsage + "--read FILE [DEVICE_ID [CHILD_ID]]" + kHint},
      {{"--start", "1", "2", "3"}, "Error:argument exceed\n",
       kUsage + "--start [DEVICE_ID [CHILD_ID]]" + kHint},
  });
}

TEST(HexflashCli, ValidFileGoesOnToTheAdapterSearch) {
  TempDir dir;
  const std::string path = dir / "my image.hex";
  WriteFile(path, kSmallHex);
  std::vector<ToolCase> cases;
  const struct {
    std::vector<std::string> args;
    const char *deviceID;
    std::string idWarning;  // an ID that is not plain decimal from 0 to 255
  } runs[] = {
      {{"p", path}, "255", ""},
      {{"program", path}, "255", ""},
      {{"w", path, "3", "7"}, "3", ""},
      {{"w", path, "003", "255"}, "3", ""},
      {{"p", path, "300"}, "44", "hexflash: ID '300' is read as 44 (IDs are 0 to 255)\n"},
      {{"p", path, "-1"}, "255", "hexflash: ID '-1' is read as 255 (IDs are 0 to 255)\n"},
      {{"p", path, "4294967297"}, "1", "hexflash: ID '4294967297' is read as 1 (IDs are 0 to 255)\n"},
      {{"p", path, "abc"}, "0", "hexflash: ID 'abc' is read as 0 (IDs are decimal)\n"},
      {{"p", path, "  7x"}, "7", "hexflash: ID '  7x' is read as 7 (IDs are decimal)\n"},
      {{"p", path, "0x10"}, "0", "hexflash: ID '0x10' is read as 0 (IDs are decimal)\n"},
      {{"p", path, ""}, "0", "hexflash: ID '' is read as 0 (IDs are decimal)\n"},
      {{"w", path, "1a", "12 "}, "1",
       "hexflash: ID '1a' is read as 1 (IDs are decimal)\n"
       "hexflash: ID '12 ' is read as 12 (IDs are decimal)\n"},
      {{"--verify", path, "300", "7"}, "44", "hexflash: ID '300' is read as 44 (IDs are 0 to 255)\n"},
  };
  const std::string kNoAdapter =
      "hexflash: no FTDI adapter found (--port PATH or HEXFLASH_PORT=PATH uses any serial port; hexflash "
      "--list shows what is seen)\n";
  for (const auto &r : runs) {
    cases.push_back({r.args,
                     Opened(path) + "Open target device:ID " + r.deviceID +
                         " Error:Found no FT device\n\n",
                     r.idWarning + kNoAdapter});
  }
  // --start and --read have no file to read first.
  cases.push_back(
      {{"--start", "9"}, "Open target device:ID 9 Error:Found no FT device\n\n", kNoAdapter});
  cases.push_back({{"--read", dir / "out.hex", "3", "7"},
                   "Open target device:ID 3 Error:Found no FT device\n\n", kNoAdapter});
  ExpectToolCases(cases);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.hex"));
}

// --check reads the file as a run would and opens no adapter: the port
// named would say so on standard error.
TEST(HexflashCli, CheckTellsWhatARunWouldWrite) {
  TempDir dir;
  const std::string clean = dir / "clean.hex";
  WriteFile(clean, ":0400000001020304F2\n:00000001FF\n");
  const std::string lossy = dir / "lossy.hex";
  WriteFile(lossy, ":00000003FD\n:040000000102030400\n:0400000001020304F2\n:020000040002F8\n"
                   ":0400000001020304F2\n:00000001FF\n");
  const std::string bad = dir / "bad.hex";
  // More after the end record than the reader takes in one chunk.
  WriteFile(bad, ":00000001FF\n" + std::string(40000, 'x') + "\n");
  const std::string large = HEXFLASH_SOURCE_DIR "/examples/large.hex";
  const std::vector<std::string> env = {"HEXFLASH_LINK=serial", "HEXFLASH_PORT=/dev/null"};
  ExpectToolCases(
      {
          {{"--check", clean},
           Opened(clean) +
               "slots 2, erase blocks 1, write rows 1, read rows 1\nlosses: none\n"
               "SHA-256 e01b381491bcc4f1714fa44786f72da1a4948d7af1e3be28507fc42843adbc76\n",
           "", 1},
          {{"--check", lossy},
           Opened(lossy) +
               "slots 2, erase blocks 1, write rows 1, read rows 1\n"
               "losses: bytes beyond reach 4, bytes given twice 3, bad checksums 1\n"
               "SHA-256 068140d0e5651afb22ee921b2c9e1e2dd5348588c400aed00c6526aad3411f55\n",
           "hexflash: " + lossy +
               ": 4 bytes at byte addresses 0x20000-0x20003 are beyond the loader's reach (slot "
               "0xFFFF) and were not written\n"
               "hexflash: " + lossy +
               ": 3 bytes are given more than once; the last record for each was kept (first at "
               "line 3, byte address 0x00000)\n"
               "hexflash: " + lossy +
               ": line 2: checksum 0x00, the record's bytes give 0xF2 (1 record with a wrong or "
               "missing checksum)\n",
           1},
          // The end record ends the file for the reader, not for the digest.
          {{"--check", bad},
           Opened(bad) +
               "slots 0, erase blocks 0, write rows 0, read rows 0\nlosses: none\n"
               "SHA-256 10d937a972988c26e8fcee6d522b04a6b7251e96f57b9579fd50a05b1a19f5d9\n",
           "", 1},
          {{"--check", dir / "none.hex"},
           "Open target file " + (dir / "none.hex") + " \nError:unable to opne target file\n",
           "hexflash: " + (dir / "none.hex") + ": No such file or directory\n", 0},
      },
      env);
  const ProcessResult run = RunTool({"--check", large}, env);
  EXPECT_NE(run.out.find(Opened(large) + "slots 40960, erase blocks 640, write rows 320, read rows "
                                         "320\nlosses: none\nSHA-256 "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 1);
}

// An answer is all that --help, --version, --list and --check do: on a full
// device or a closed standard output it was not given, which is a failure
// with a line on standard error. Classic --check says 0 then; the others
// are 0 in any case. On /dev/null it went where it was sent.
TEST(HexflashCli, AnAnswerThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  const std::string file = dir / "small.hex";
  WriteFile(file, kSmallHex);
  const std::string tool = HEXFLASH_BINARY_DIR "/hexflash";
  const std::string kLost = "hexflash: the answer could not be written to standard output: ";
  const struct {
    const char *output;  // the shell's redirection of standard output
    std::string err;
    int classicCheck, posix;
  } ways[] = {
      {">/dev/full", kLost + "No space left on device\n", 0, 1},
      {">&-", kLost + "Bad file descriptor\n", 0, 1},
      {">/dev/null", "", 1, 0},
  };
  for (const auto &way : ways) {
    for (const std::string &words :
         std::vector<std::string>{"--help", "--version", "--list", "--check '" + file + "'"}) {
      for (const bool posix : {false, true}) {
        const std::string command = "exec '" + tool + "' " + (posix ? "--status=posix " : "") +
                                    words + " " + way.output;
        SCOPED_TRACE(command);
        const ProcessResult r =
            ChildProcess({"/bin/sh", "-c", command}, CleanEnvironment(NoAdapters()))
                .Finish(kToolLimitMs);
        EXPECT_EQ(r.err, way.err);
        const int classic = words.rfind("--check", 0) == 0 ? way.classicCheck : 0;
        EXPECT_EQ(r.status, posix ? way.posix : classic);
      }
    }
  }
}

// A serial number that no adapter has is told as such, not as no adapter at
// all: a pseudo-terminal has no USB serial number.
TEST(HexflashCli, NoAdapterWithTheSerialNumber) {
  TempDir dir;
  const std::string path = dir / "image.hex";
  WriteFile(path, kSmallHex);
  const ProcessResult run =
      RunTool({"p", path}, {"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=/dev/ptmx", "HEXFLASH_SERIAL=A10K2XYZ"});
  EXPECT_EQ(run.out, kBanner + Opened(path) + kNoDevice);
  EXPECT_EQ(run.err,
            "hexflash: no adapter has serial number A10K2XYZ (hexflash --list shows the serial "
            "numbers)\n");
  EXPECT_EQ(run.status, 0);
}

TEST(HexflashCli, DefaultPathIsShownWithBackslashesAndOpenedWithSlashes) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "run").c_str(), 0755), 0);
  // Before the file exists: refused with the path as shown, and a hint on
  // standard error that no file was named.
  const struct {
    std::vector<std::string> args;
    const char *why;
  } refused[] = {{{}, "no arguments"},
                 {{"w"}, "no file named after the mode"},
                 {{"-b", "9600", "w"}, "no file named after the mode"}};
  ProcessResult run;
  for (const auto &r : refused) {
    SCOPED_TRACE(r.why);
    run = RunTool(r.args, NoAdapters(), dir / "run");
    EXPECT_EQ(run.out,
              kBanner + "Open target file ..\\blink\\Ex.hex \nError:unable to opne target file\n");
    // The system's reason is about the path as opened.
    EXPECT_EQ(run.err, "hexflash: ../blink/Ex.hex: No such file or directory\nhexflash: " +
                           std::string(r.why) +
                           ", so the default file ..\\blink\\Ex.hex was tried (usage: hexflash MODE "
                           "FILE [DEVICE_ID [CHILD_ID]], e.g. hexflash p blink.hex; hexflash --help "
                           "shows more)\n");
    EXPECT_EQ(run.status, 0);
  }
  // A file named on the command line gets no such hint.
  run = RunTool({"p", dir / "missing.hex"}, NoAdapters(), dir / "run");
  EXPECT_EQ(run.err, "hexflash: " + dir / "missing.hex" + ": No such file or directory\n");

  ASSERT_EQ(mkdir((dir / "blink").c_str(), 0755), 0);
  WriteFile(dir / "blink/Ex.hex", kSmallHex);
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"w"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    run = RunTool(args, NoAdapters(), dir / "run");
    EXPECT_EQ(run.out, kBanner + Opened("..\\blink\\Ex.hex") + kNoDevice);
    EXPECT_EQ(run.status, 0);
  }
}

}  // namespace

namespace {

// A writer that keeps the pipe open after the end record must not hold the
// run up: the reader returns at the end record.
TEST(HexflashCli, ReadsAPipeUpToTheEndRecordWhileTheWriterStaysOpen) {
  TempDir dir;
  const std::string fifo = dir / "input.hex";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Read-write, so the open does not wait for the tool to open its end.
  const int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, kSmallHex.data(), kSmallHex.size()),
            static_cast<ssize_t>(kSmallHex.size()));
  const ProcessResult run = RunTool({"p", fifo}, NoAdapters());
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.out, kBanner + Opened(fifo) + kNoDevice);
  EXPECT_EQ(run.status, 0);
  // --check reads it the same way and, as the writer may never close it,
  // makes no digest of it.
  ASSERT_EQ(write(writer, kSmallHex.data(), kSmallHex.size()),
            static_cast<ssize_t>(kSmallHex.size()));
  const ProcessResult check = RunTool({"--check", fifo}, NoAdapters());
  close(writer);
  EXPECT_FALSE(check.killed);
  EXPECT_EQ(check.out, kBanner + Opened(fifo) +
                           "slots 2, erase blocks 1, write rows 1, read rows 1\nlosses: none\n"
                           "SHA-256 none (not a plain file)\n");
  EXPECT_EQ(check.status, 1);
}

}  // namespace
