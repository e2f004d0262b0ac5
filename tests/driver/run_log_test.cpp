// HEXFLASH_LOG through whole runs: the real hexflash, mostly under the real
// hexflash-sim, each log line parsed back and checked field by field, with
// standard output the same as without the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_text.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kLimitMs = 20000;
const std::string kBlink = HEXFLASH_SOURCE_DIR "/examples/blink.hex";

const std::vector<std::string> kKeys = {
    "time",          "version",           "host",            "backend",  "port",
    "serial",        "reset",             "reset_after",     "mode",
    "operation",     "device_id",         "child_id",
    "file",          "file_bytes",        "file_sha256",     "slots",    "dropped_bytes",
    "overlapping_bytes", "checksum_errors", "number", "number_address", "stages", "failed_stage",
    "error",         "detail",            "status"};
const char *const kLossKeys[] = {"dropped_bytes", "overlapping_bytes", "checksum_errors"};

// sha256sum's digest, computed apart from the tool's own.
std::string Sha256Of(const std::string &path) {
  ProcessResult r =
      ChildProcess({"/usr/bin/sha256sum", path}, CleanEnvironment({})).Finish(kLimitMs);
  return r.out.substr(0, r.out.find(' '));
}

std::string HostName() {
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  return name;
}

// The first port in the simulator's summary ("... on /dev/pts/7: ...").
std::string PortIn(const std::string &summary) {
  const size_t at = summary.find(" on /dev/");
  if (at == std::string::npos) return "";
  return summary.substr(at + 4, summary.find(':', at) - at - 4);
}

// Milliseconds since the epoch of "YYYY-MM-DDTHH:MM:SS.mmmZ"; -1 for any other shape.
long ParseUtcMs(const std::string &text) {
  const char *shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != std::strlen(shape)) return -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return -1;
  }
  auto number = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
  std::tm tm{};
  tm.tm_year = number(0, 4) - 1900;
  tm.tm_mon = number(5, 2) - 1;
  tm.tm_mday = number(8, 2);
  tm.tm_hour = number(11, 2);
  tm.tm_min = number(14, 2);
  tm.tm_sec = number(17, 2);
  return static_cast<long>(timegm(&tm)) * 1000 + number(20, 3);
}

// The fields every line carries whatever the run did.
void ExpectCommonFields(const Json &line, long startedMs, long endedMs) {
  std::vector<std::string> keys;
  for (const auto &item : line.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, kKeys);
  const std::string time = line.value("time", "");
  const long ms = ParseUtcMs(time);
  ASSERT_GE(ms, 0) << time;
  EXPECT_GE(ms, startedMs);
  EXPECT_LE(ms, endedMs);
  EXPECT_EQ(line["version"], HEXFLASH_VERSION);
  EXPECT_EQ(line["host"], HostName());
  EXPECT_EQ(line["backend"], "serial");
  EXPECT_TRUE(line["serial"].is_null());  // a pty has no USB serial number
  ASSERT_TRUE(line["stages"].is_object());
  for (const auto &stage : line["stages"].items()) {
    ASSERT_TRUE(stage.value().is_number()) << stage.key();
    const double seconds = stage.value().get<double>();
    EXPECT_GE(seconds, 0.0) << stage.key();
    // Millisecond precision: a whole number of milliseconds.
    EXPECT_NEAR(seconds * 1000, std::round(seconds * 1000), 1e-6) << stage.key();
  }
}

long NowMs() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
}

// kReadOut: the file hexflash --read writes, in the case's folder.
enum class FileIs { kBlink, kBad, kMissing, kNone, kReadOut };

struct LoggedRun {
  const char *name;
  std::vector<std::string> sim;   // empty: hexflash alone, no adapters
  std::vector<std::string> args;  // FILE stands for the case's file
  FileIs file;
  int status;
  std::vector<std::string> stages;  // the keys of "stages", in order
  Json failedStage;
  Json error;
  Json mode, deviceId, childId;
  Json slots;
  // Standard error's lines without "hexflash: ", the port shown as PORT and
  // the file as FILE.
  std::vector<std::string> detail = {};
  Json operation = "program";
  std::vector<std::string> env = {};
};

std::ostream &operator<<(std::ostream &os, const LoggedRun &c) { return os << c.name; }

const std::vector<std::string> kAllStages = {"select", "erase", "write", "read", "verify"};
const Json kNull = nullptr;
const Json kImageSlotsJson = 65536;

// Commands 1-18 erase blink.hex, 19-27 write, 28-36 read, 37 runs.
const LoggedRun kRuns[] = {
    {"Programmed", {"--board", "id=255"}, {"p", "FILE"}, FileIs::kBlink, 1, kAllStages, kNull,
     kNull, "p", 255, 255, 1152},
    {"ChildProgrammed", {"--board", "id=3,child=7"}, {"w", "FILE", "3", "7"}, FileIs::kBlink, 1,
     kAllStages, kNull, kNull, "w", 3, 7, 1152},
    {"NoBoardWithTheId", {"--board", "id=3"}, {"p", "FILE"}, FileIs::kBlink, 0, {"select"},
     "select", "Failed: There is no ID 255 device", "p", 255, 255, 1152,
     {"PORT: answered 0x00 to ID 255 (another board, or not a loader)"}},
    {"HangUpInErase", {"--board", "hangup=2"}, {"p", "FILE"}, FileIs::kBlink, 0,
     {"select", "erase"}, "erase", "getb ftStatus 4", "p", 255, 255, 1152,
     {"PORT: the adapter was disconnected during the erase of block 0x0040"}},
    {"HangUpInWrite", {"--board", "id=44,hangup=20"}, {"p", "FILE", "300"}, FileIs::kBlink, 0,
     {"select", "erase", "write"}, "write", "getb ftStatus 4", "p", 44, 255, 1152,
     {"ID '300' is read as 44 (IDs are 0 to 255)",
      "PORT: the adapter was disconnected during the write of row 0x0080"}},
    {"HangUpInRead", {"--board", "hangup=30"}, {"p", "FILE"}, FileIs::kBlink, 0,
     {"select", "erase", "write", "read"}, "read", "Read ftStatus 4", "p", 255, 255, 1152,
     {"PORT: the adapter was disconnected during the read of row 0x0100"}},
    {"CorruptReadBack", {"--board", "corrupt=5:0x1234"}, {"p", "FILE"}, FileIs::kBlink, 0,
     kAllStages, "verify", "code miss match in address 0005", "p", 255, 255, 1152,
     {"slot 0x0005: wrote 0x0000, read back 0x1234; 1 of 1152 slots differ"}},
    {"RefusedFile", {}, {"p", "FILE"}, FileIs::kBad, 0, {}, "file", "Illigal file format!!", "p",
     255, 255, kNull, {"FILE: line 2: does not start with ':'"}},
    {"MissingFile", {}, {"p", "FILE"}, FileIs::kMissing, 0, {}, "file",
     "unable to opne target file", "p", 255, 255, kNull, {"FILE: No such file or directory"}},
    {"UnknownMode", {}, {"P", "FILE"}, FileIs::kNone, 0, {}, "command_line", "unknown mode option",
     kNull, kNull, kNull, kNull,
     {"unknown mode 'P': the mode is p (program) or w (program the child), lower case (hexflash "
      "--help lists them)"},
     kNull},
    {"TooManyArguments", {}, {"p", "FILE", "1", "2", "3"}, FileIs::kNone, 0, {}, "command_line",
     "argument exceed", kNull, kNull, kNull, kNull,
     {"usage: hexflash [FLAGS] MODE FILE [DEVICE_ID [CHILD_ID]] (hexflash --help lists them)"},
     kNull},
    // A check alone writes no record, but one refused is a refused run.
    {"CheckWithAnId", {}, {"--check", "FILE", "3"}, FileIs::kNone, 0, {}, "command_line",
     "argument exceed", kNull, kNull, kNull, kNull,
     {"usage: hexflash [FLAGS] --check FILE (hexflash --help lists them)"}, kNull},
    // The board is erased: its slot 0 is not the reset word.
    {"VerifyOfAnErasedBoard", {"--board", "id=255"}, {"--verify", "FILE"}, FileIs::kBlink, 0,
     {"select", "read", "verify"}, "verify", "code miss match in address 0000", "p", 255, 255,
     1152, {"slot 0x0000: the file has 0x7000, the board 0xFFFF; 644 of 1152 slots differ"}, "verify"},
    {"ReadOutOfAChild", {"--board", "id=3,child=7"}, {"--read", "FILE", "3", "7"},
     FileIs::kReadOut, 1, {"select", "read"}, kNull, kNull, "w", 3, 7, 256, {}, "read",
     {"HEXFLASH_READ_SLOTS=200"}},
    {"ReadOutWithoutABoard", {}, {"--read", "FILE"}, FileIs::kMissing, 0, {"select"}, "select",
     "Found no FT device", "p", 255, 255, kImageSlotsJson,
     {"no FTDI adapter found (--port PATH or HEXFLASH_PORT=PATH uses any serial port; hexflash --list shows what "
      "is seen)"},
     "read", {"HEXFLASH_PORTS="}},
    {"Started", {"--board", "id=9"}, {"--start", "9"}, FileIs::kNone, 1, {"select"}, kNull, kNull,
     "p", 9, 255, kNull, {}, "start"},
    // A pty has no modem lines: the after-sequence fails, the programmed
    // board's run stands, and the line is in the record.
    {"AfterSequenceOnAPty", {"--board", "id=255"}, {"p", "FILE"}, FileIs::kBlink, 1, kAllStages,
     kNull, kNull, "p", 255, 255, 1152,
     {"PORT: HEXFLASH_RESET_AFTER step 1 of 2 'dtr' failed: TIOCMGET: Inappropriate ioctl for "
      "device (the port has no modem lines; a pseudo-terminal has none)"},
     "program", {"HEXFLASH_RESET_AFTER=dtr,-dtr"}},
    // Nor for the reset: the adapter fails before its greeting.
    {"ResetOnAPty", {"--board", "id=255"}, {"p", "FILE"}, FileIs::kBlink, 0, {"select"}, "select",
     "HEXFLASH_RESET failed", "p", 255, 255, 1152,
     {"PORT: HEXFLASH_RESET step 1 of 3 'dtr' failed: TIOCMGET: Inappropriate ioctl for device "
      "(the port has no modem lines; a pseudo-terminal has none)"},
     "program", {"HEXFLASH_RESET=dtr,10,-dtr"}},
    // Refused before the file is read or any adapter opened.
    {"BadResetSequence", {}, {"p", "FILE"}, FileIs::kMissing, 0, {},
     "command_line", "bad HEXFLASH_RESET", "p", 255, 255, kNull,
     {"HEXFLASH_RESET=dtr,: ends in a comma (take the last comma away)"}, "program",
     {"HEXFLASH_RESET=dtr,"}},
};

class LogLine : public testing::TestWithParam<LoggedRun> {};

TEST_P(LogLine, FieldByField) {
  const LoggedRun &c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string file = kBlink;
  if (c.file == FileIs::kBad) WriteFile(file = dir / "bad.hex", ":0400000001020304F2\nnot hex\n");
  if (c.file == FileIs::kMissing) file = dir / "missing.hex";
  if (c.file == FileIs::kReadOut) file = dir / "read.hex";
  std::vector<std::string> args = c.args;
  for (std::string &a : args) {
    if (a == "FILE") a = file;
  }
  const std::string log = dir / "runs.log";

  const long started = NowMs();
  std::vector<std::string> env = c.env;
  env.push_back("HEXFLASH_LOG=" + log);
  ProcessResult logged = RunUnderSim(c.sim, args, env);
  const long ended = NowMs();
  // The file as the logged run wrote it, before the second run replaces it.
  const std::string written = c.file == FileIs::kReadOut ? ReadFile(file) : "";
  ProcessResult plain = RunUnderSim(c.sim, args, c.env);
  ASSERT_FALSE(logged.killed);
  EXPECT_EQ(logged.out, plain.out);
  EXPECT_EQ(logged.status, c.status);

  const std::string text = ReadFile(log);
  ASSERT_EQ(SplitLines(text).size(), 1u) << text;
  const Json line = Json::parse(text, nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << text;
  ExpectCommonFields(line, started, ended);

  // The adapter tried last, also when it did not hold the board.
  const std::string port = PortIn(logged.err);
  if (!c.sim.empty()) {
    EXPECT_EQ(line["port"], port);
  } else {
    EXPECT_TRUE(line["port"].is_null());
  }
  ASSERT_TRUE(line["detail"].is_array()) << text;
  std::vector<std::string> detail;
  for (const Json &item : line["detail"]) {
    std::string entry = item.get<std::string>();
    if (!port.empty() && entry.compare(0, port.size(), port) == 0) entry.replace(0, port.size(), "PORT");
    if (entry.compare(0, file.size(), file) == 0) entry.replace(0, file.size(), "FILE");
    detail.push_back(entry);
  }
  EXPECT_EQ(detail, c.detail);
  EXPECT_EQ(line["mode"], c.mode);
  EXPECT_EQ(line["operation"], c.operation);
  EXPECT_EQ(line["device_id"], c.deviceId);
  EXPECT_EQ(line["child_id"], c.childId);
  if (c.file == FileIs::kNone) {
    EXPECT_TRUE(line["file"].is_null());
  } else {
    EXPECT_EQ(line["file"], file);
  }
  if (c.file == FileIs::kReadOut) {
    // Of what was written, and the same for the same board.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(ReadFile(file), written);
    EXPECT_EQ(line["file_bytes"], written.size());
    EXPECT_EQ(line["file_sha256"], Sha256Of(file));
  } else if (c.file == FileIs::kBlink || c.file == FileIs::kBad) {
    EXPECT_EQ(line["file_bytes"], std::filesystem::file_size(file));
    EXPECT_EQ(line["file_sha256"], Sha256Of(file));
  } else {
    EXPECT_TRUE(line["file_bytes"].is_null());
    EXPECT_TRUE(line["file_sha256"].is_null());
  }
  if (c.file == FileIs::kMissing) {
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  EXPECT_EQ(line["slots"], c.slots);
  // Counted for every file the reader accepted; blink.hex loses nothing. A
  // read-out reads no file: its slots are those read from the board.
  const bool fileRead = !c.slots.is_null() && c.operation != "read";
  for (const char *key : kLossKeys) {
    EXPECT_EQ(line[key], fileRead ? Json(0) : Json(nullptr)) << key;
  }
  std::vector<std::string> stages;
  for (const auto &stage : line["stages"].items()) stages.push_back(stage.key());
  EXPECT_EQ(stages, c.stages);
  EXPECT_EQ(line["failed_stage"], c.failedStage);
  EXPECT_EQ(line["error"], c.error);
  EXPECT_EQ(line["status"], logged.status);
  for (const char *name : {"HEXFLASH_RESET", "HEXFLASH_RESET_AFTER"}) {
    Json value = nullptr;
    for (const std::string &e : c.env) {
      if (e.rfind(std::string(name) + "=", 0) == 0) value = e.substr(std::strlen(name) + 1);
    }
    // Recorded once the command line is read.
    if (c.mode.is_null()) value = nullptr;
    EXPECT_EQ(line[std::string(name) == "HEXFLASH_RESET" ? "reset" : "reset_after"], value) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(WholeRuns, LogLine, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<LoggedRun> &i) { return i.param.name; });

// A file with losses: each counted, whether the run goes on or
// HEXFLASH_STRICT refuses the file (then without a slot count, as for every
// refused file).
TEST(LogFile, LossesAreCounted) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir / "lossy.hex";
  WriteFile(file,
            ":040000000102030400\n:0400000001020304F2\n:020000040002F8\n:0400000001020304F2\n"
            ":0400040001020304EE\n:00000001FF\n");
  for (const char *strict : {"HEXFLASH_STRICT=", "HEXFLASH_STRICT=1"}) {
    SCOPED_TRACE(strict);
    const std::string log = dir / (std::string(strict) + ".log");
    ProcessResult r = RunUnderSim(
        {}, {"p", file}, {"HEXFLASH_PORTS=", "HEXFLASH_LOG=" + log, strict});
    EXPECT_EQ(r.status, 0);
    const Json line = Json::parse(ReadFile(log), nullptr, false);
    ASSERT_FALSE(line.is_discarded());
    const bool refused = std::string(strict) == "HEXFLASH_STRICT=1";
    EXPECT_EQ(line["slots"], refused ? Json(nullptr) : Json(2));
    EXPECT_EQ(line["dropped_bytes"], 8);
    EXPECT_EQ(line["overlapping_bytes"], 3);
    EXPECT_EQ(line["checksum_errors"], 1);
    EXPECT_EQ(line["failed_stage"], refused ? Json("file") : Json("select"));
    EXPECT_EQ(line["error"], refused ? Json("Illigal file format!!") : Json("Found no FT device"));
    // The loss lines of standard error come first in the detail.
    ASSERT_TRUE(line["detail"].is_array() && line["detail"].size() == 4) << line.dump();
    EXPECT_EQ(line["detail"][0], file + ": 8 bytes at byte addresses 0x20000-0x20007 are beyond "
                                        "the loader's reach (slot 0xFFFF) and were not written");
    EXPECT_EQ(line["detail"][1], file + ": 3 bytes are given more than once; the last record for "
                                        "each was kept (first at line 2, byte address 0x00000)");
    EXPECT_EQ(line["detail"][2], file + ": line 1: checksum 0x00, the record's bytes give 0xF2 (1 "
                                        "record with a wrong or missing checksum)");
  }
}

// Quotes, a backslash, a control byte and a byte that is not UTF-8 in the
// path: still one line, parsed back to the same text (the stray byte as
// U+FFFD).
TEST(LogEscaping, AwkwardPathStaysOneParsableLine) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = "q\"uo\\te\x01tab\there\xff.hex";
  const std::string file = dir / name;
  WriteFile(file, ReadFile(kBlink));
  const std::string log = dir / "lo\"g\x02.log";
  ProcessResult r = RunUnderSim({"--board", "id=255"}, {"p", file}, {"HEXFLASH_LOG=" + log});
  EXPECT_EQ(r.status, 1);

  const std::string text = ReadFile(log);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    EXPECT_GE(static_cast<unsigned char>(text[i]), 0x20u) << "raw control byte at " << i;
  }
  const Json line = Json::parse(text, nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << text;
  std::string shown = file;
  shown.replace(shown.find('\xff'), 1, "\xEF\xBF\xBD");
  EXPECT_EQ(line["file"], shown);
  EXPECT_EQ(line["status"], 1);
}

// `hexflash p FIFO` with its record in DIR/runs.log and no adapter to find;
// the fifo is made before the tool starts (members start in this order).
struct FifoRun {
  explicit FifoRun(const TempDir &dir)
      : fifo(dir / "image.fifo"),
        log(dir / "runs.log"),
        made(mkfifo(fifo.c_str(), 0600) == 0),
        run({HEXFLASH_BINARY_DIR "/hexflash", "p", fifo},
            CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=", "HEXFLASH_LOG=" + log})) {}
  std::string fifo;
  std::string log;
  bool made;
  ChildProcess run;
};

// A file that is not a plain file is read once, by the reader: the run goes
// on at once and its size and digest stay null rather than wrong.
TEST(LogFile, AFifoIsNotReadAgain) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  FifoRun fifo_run(dir);
  ASSERT_TRUE(fifo_run.made);
  {
    std::ofstream writer(fifo_run.fifo);  // opens once the tool has the read end
    writer << ReadFile(kBlink);
  }
  ProcessResult r = fifo_run.run.Finish(kLimitMs);
  const std::string &log = fifo_run.log;
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Error:Found no FT device"), std::string::npos) << r.out;
  const Json line = Json::parse(ReadFile(log), nullptr, false);
  ASSERT_FALSE(line.is_discarded());
  EXPECT_TRUE(line["file_bytes"].is_null()) << line.dump();
  EXPECT_TRUE(line["file_sha256"].is_null()) << line.dump();
  EXPECT_TRUE(line["slots"].is_number()) << line.dump();  // the reader had the whole file
}

// A stop before any port is open (a pipe that never ends, a gang that died
// while its slots were starting) ends the tool at once, as the signal does,
// and still leaves the run's record.
TEST(LogFile, AStopWhileTheFileIsReadLeavesTheRecord) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    FifoRun fifo_run(dir);
    ASSERT_TRUE(fifo_run.made);
    std::ofstream writer(fifo_run.fifo);  // opens once the tool has the read end
    writer << ":020000040000FA\n" << std::flush;  // no end record: the read goes on
    fifo_run.run.Signal(sig);
    ProcessResult r = fifo_run.run.Finish(kLimitMs);
    const std::string &log = fifo_run.log;
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 128 + sig);
    const Json line = Json::parse(ReadFile(log), nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << ReadFile(log);
    EXPECT_EQ(line["error"], "interrupted");
    EXPECT_EQ(line["failed_stage"], "file");
    EXPECT_EQ(line["status"], 0);
  }
}

// A log that cannot be opened stops the run before any adapter: the board
// never sees a byte.
TEST(LogEscaping, UnopenableLogStopsBeforeAnyAdapter) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string log = dir / "no-such-folder/runs.log";
  ProcessResult r = RunUnderSim({"--board", "id=255"}, {"p", kBlink}, {"HEXFLASH_LOG=" + log});
  EXPECT_EQ(r.out, kBanner + "Error:unable to open log file " + log + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(WithoutPorts(r.err),
            "hexflash: " + log + ": No such file or directory\n"
            "hexflash-sim: board 1 (id 255): 0 blocks erased, 0 rows written, 0 rows read, "
            "run command: no, stray bytes: 0\n");
}

// Sixteen runs at once on one log: sixteen whole lines, one per run.
TEST(LogSharing, SixteenParallelRunsGiveSixteenWholeLines) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string log = dir / "shared.log";
  std::vector<std::string> files;
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (int k = 0; k < 16; ++k) {
    // A long path makes each line long enough to tear if it were written in parts.
    files.push_back(dir / ("run-" + std::to_string(k) + "-" + std::string(200, 'x') + ".hex"));
    WriteFile(files.back(), ReadFile(kBlink));
    runs.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{HEXFLASH_BINARY_DIR "/hexflash", "p", files.back()},
        CleanEnvironment({"HEXFLASH_LINK=serial", "HEXFLASH_PORTS=", "HEXFLASH_LOG=" + log})));
  }
  for (auto &run : runs) EXPECT_EQ(run->Finish(kLimitMs).status, 0);

  std::vector<std::string> lines = SplitLines(ReadFile(log));
  ASSERT_EQ(lines.size(), 16u);
  std::vector<int> seen(16, 0);
  for (const std::string &text : lines) {
    const Json line = Json::parse(text, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << text;
    EXPECT_EQ(line["error"], "Found no FT device");
    for (int k = 0; k < 16; ++k) {
      if (line["file"] == files[k]) ++seen[k];
    }
  }
  EXPECT_EQ(seen, std::vector<int>(16, 1));
}

}  // namespace
