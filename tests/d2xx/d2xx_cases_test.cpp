// hexflash as a process on the d2xx backend, loading the stub library whose
// adapters are simulated boards: exact output, exit status, and the memory the
// board ends up with. The cases live in cases.txt, shared with the Windows run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/hex_reader.h"
#include "image/program_image.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCaseDir = fs::path(HEXFLASH_SOURCE_DIR) / "tests" / "d2xx";

struct Case {
  std::string name;
  int status = 0;
  std::string library;  // stub, stub-no-reset-device, stub-no-dtr, missing or in-cwd (see cases.txt)
  std::string boards;
  std::string expected;
  std::vector<std::string> args;
  std::vector<std::string> settings;  // NAME=VALUE for the run's environment
};

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  std::ifstream in(kCaseDir / "cases.txt");
  if (!in) {
    // Loud at discovery time rather than a suite that silently has no cases.
    std::fprintf(stderr, "cannot read %s\n", (kCaseDir / "cases.txt").c_str());
    std::abort();
  }
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line).empty() || Trim(line)[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '|')) fields.push_back(Trim(field));
    if (fields.size() == 5) fields.push_back("");  // no arguments at all
    Case c;
    c.name = fields.at(0);
    c.status = std::atoi(fields.at(1).c_str());
    c.library = fields.at(2);
    c.boards = fields.at(3);
    c.expected = fields.at(4);
    std::stringstream words(fields.at(5));
    for (std::string w; words >> w;) {
      // Leading NAME=VALUE words are settings for the run.
      if (c.args.empty() && !w.empty() && w[0] >= 'A' && w[0] <= 'Z' && w.find('=') != std::string::npos)
        c.settings.push_back(w);
      else
        c.args.push_back(w);
    }
    // gtest names allow only letters, digits and '_'.
    for (char &ch : c.name) {
      if (ch == '-') ch = '_';
    }
    cases.push_back(c);
  }
  return cases;
}

// Far above the slowest case; a hang fails the case instead of stalling the suite.
constexpr int kLimitMs = 20000;

// Erased, then the hex file read in, as an image or a board's memory holds it.
bool LoadHex(const fs::path &path, ProgramImage *image) {
  FillErased(image);
  std::FILE *file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  const bool accepted = ReadHexFile(image, file).Accepted();
  std::fclose(file);
  return accepted;
}

// Test names and failure messages show the case by its name.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class D2xxStub : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    root_ = dir_.path();
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "blink");
    fs::copy_file(kCaseDir / "small.hex", root_ / "work" / "small.hex");
    fs::copy_file(kCaseDir / "small.hex", root_ / "blink" / "Ex.hex");
  }
  TempDir dir_;
  fs::path root_;
};

TEST_P(D2xxStub, RunsAsCaseSays) {
  const Case &c = GetParam();
  fs::path dump = root_ / "board.hex";
  std::string library = "HEXFLASH_D2XX_LIBRARY=" + (root_ / "no-such-library.so").string();
  if (c.library == "stub") library = "HEXFLASH_D2XX_LIBRARY=" HEXFLASH_STUB_LIBRARY;
  if (c.library == "stub-no-reset-device")
    library = "HEXFLASH_D2XX_LIBRARY=" HEXFLASH_STUB_LIBRARY_NO_RESET_DEVICE;
  if (c.library == "stub-no-dtr") library = "HEXFLASH_D2XX_LIBRARY=" HEXFLASH_STUB_LIBRARY_NO_DTR;
  if (c.library == "in-cwd") {
    // The default name, present only in the current folder: never to be loaded.
    library = "HEXFLASH_D2XX_LIBRARY";
    fs::copy_file(HEXFLASH_STUB_LIBRARY, root_ / "work" / "libftd2xx.so");
  }
  std::vector<std::string> argv = {HEXFLASH_TOOL};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  ChildSetup inWork;
  inWork.cwd = (root_ / "work").string();
  std::vector<std::string> env = {"HEXFLASH_LINK=d2xx", library, "HEXFLASH_STUB_BOARDS=" + c.boards,
                                  "HEXFLASH_STUB_DUMP=" + dump.string()};
  env.insert(env.end(), c.settings.begin(), c.settings.end());
  ChildProcess tool(argv, CleanEnvironment(env), inWork);
  ProcessResult run = tool.Finish(kLimitMs);
  ASSERT_FALSE(run.killed) << "hexflash did not finish; output so far:\n" << run.out << run.err;
  EXPECT_EQ(run.out, ReadFile(kCaseDir / "expected" / c.expected)) << run.err;
  EXPECT_EQ(run.status, c.status);

  if (c.status != 1) return;
  // The programmed board is the last one listed; with several, each has its own dump.
  size_t boards = 1;
  for (char ch : c.boards) boards += ch == ';';
  if (boards > 1) dump += "." + std::to_string(boards - 1);
  static ProgramImage expected, memory;
  ASSERT_TRUE(LoadHex(root_ / "work" / "small.hex", &expected));
  expected.slot[0] = 0x7000;  // the reset word the tool always puts at address 0
  expected.slot[1] = 0x0004;
  ASSERT_TRUE(LoadHex(dump, &memory)) << "no readable dump at " << dump;
  for (uint32_t a = 0; a < kImageSlots; ++a) {
    ASSERT_EQ(memory.slot[a], expected.slot[a]) << "slot " << a;
  }

  // A read-out holds the board's memory slot for slot up to the slots read
  // (HEXFLASH_READ_SLOTS rounded up to rows of 128), erased after them.
  if (c.args.size() < 2 || c.args[0] != "--read") return;
  uint32_t slots = kImageSlots;
  for (const std::string &setting : c.settings) {
    if (setting.rfind("HEXFLASH_READ_SLOTS=", 0) == 0) {
      slots = (std::stoul(setting.substr(20)) + 127) / 128 * 128;
    }
  }
  static ProgramImage readOut;
  ASSERT_TRUE(LoadHex(root_ / "work" / c.args[1], &readOut)) << "no readable " << c.args[1];
  for (uint32_t a = 0; a < kImageSlots; ++a) {
    ASSERT_EQ(readOut.slot[a], a < slots ? memory.slot[a] : ErasedSlot(a)) << "slot " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, D2xxStub, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

}  // namespace
