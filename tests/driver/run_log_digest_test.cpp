// The run log's digest in-process: taken from the bytes the reader read
// through the open file, so a file replaced at its path meanwhile does not
// lend its digest to the record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "driver/run_log.h"
#include "image/hex_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Sha256Of(const std::string &path) {
  ProcessResult r = ChildProcess({"/usr/bin/sha256sum", path}, CleanEnvironment({})).Finish(20000);
  return r.out.substr(0, r.out.find(' '));
}

TEST(LogDigest, TheFileAsReadNotAsItStandsAfterwards) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "image.hex";
  const std::string kept = dir / "kept.hex";
  const std::string other = dir / "other.hex";
  const std::string blink = ReadFile(HEXFLASH_SOURCE_DIR "/examples/blink.hex");
  // More after the end record than the reader takes in one chunk: the
  // digest still covers the whole file.
  const std::string trailing = "trailing\n" + std::string(40000, 'x') + "\n";
  WriteFile(path, blink + trailing);
  WriteFile(kept, blink + trailing);
  WriteFile(other, ":0400000001020304F2\n:00000001FF\n");
  const std::string log = dir / "runs.log";
  ASSERT_TRUE(RunLogOpen(log, "serial"));
  std::FILE *file = OpenForReading(path.c_str());
  ASSERT_NE(file, nullptr);
  RunLogFileOpened(file);
  ProgramImage image;
  FillErased(&image);
  const HexReadResult read = ReadHexFile(&image, file);
  ASSERT_TRUE(read.Accepted()) << read.reason;
  std::filesystem::rename(other, path);  // replaced while the run has it open
  RunLogFile(file);
  std::fclose(file);
  RunLogSlots(read.count);
  RunLogEnd(0);

  const nlohmann::json line = nlohmann::json::parse(ReadFile(log));
  EXPECT_EQ(line["slots"], 1152);
  EXPECT_EQ(line["file_bytes"], blink.size() + trailing.size());
  EXPECT_EQ(line["file_sha256"], Sha256Of(kept));
}

}  // namespace
