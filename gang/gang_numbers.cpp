#include "gang/gang_numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "base/replace_file.h"
#include "gang/gang_platform.h"
#include "image/program_number.h"

namespace {

// Long enough for another gang's take (a read and a rename), short enough
// that a lock left by a stuck process is reported rather than waited on.
constexpr int kLockWaitMs = 30000;
// Far more than a number and some blank lines: a larger file is something
// else, refused rather than read.
constexpr size_t kMostBytes = 4096;

constexpr const char *kWhatToDo =
    "not one decimal number from 0 to 16777215; keep only the next number to hand out in it";

// A line of the file as a message shows it: control bytes escaped, cut
// after 32 characters.
std::string Shown(const std::string &line) {
  std::string shown;
  for (size_t k = 0; k < line.size() && k < 32; ++k) {
    const unsigned char c = static_cast<unsigned char>(line[k]);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    shown += c < 0x20 || c == 0x7F || c == '"' || c == '\\' ? escaped : std::string(1, line[k]);
  }
  return "\"" + shown + (line.size() > 32 ? "...\"" : "\"");
}

std::string Trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The one number the text holds, blank lines and spaces around it allowed;
// false with what it holds instead.
bool OneNumber(const std::string &text, uint32_t *next, std::string *held) {
  std::vector<std::string> lines;  // with something on them, and where
  std::vector<size_t> at;
  size_t number = 1;
  for (size_t from = 0; from <= text.size(); ++number) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(from, end - from));
    if (!line.empty()) {
      lines.push_back(line);
      at.push_back(number);
    }
    from = end + 1;
  }
  if (lines.empty()) {
    *held = "holds nothing";
    return false;
  }
  if (lines.size() > 1) {
    *held = "holds " + std::to_string(lines.size()) + " lines: " + Shown(lines[0]) + " on line " +
            std::to_string(at[0]) + ", " + Shown(lines[1]) + " on line " + std::to_string(at[1]);
    return false;
  }
  const std::string &value = lines[0];
  const bool decimal = value.size() <= 8 && value.find_first_not_of("0123456789") == std::string::npos;
  if (!decimal || std::stoul(value) > kLargestNumber) {
    *held = "holds " + Shown(value);
    return false;
  }
  *next = static_cast<uint32_t>(std::stoul(value));
  return true;
}

bool ReadNext(const std::string &file, uint32_t *next, std::string *why) {
  std::FILE *in = OpenForReading(file.c_str());
  if (in == nullptr) {
    *why = file + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char block[1024];
  for (size_t got; text.size() <= kMostBytes && (got = std::fread(block, 1, sizeof block, in)) > 0;) {
    text.append(block, got);
  }
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    *why = file + ": " + std::strerror(errno);
    return false;
  }
  std::string held;
  if (text.size() > kMostBytes) {
    held = "holds more than " + std::to_string(kMostBytes) + " bytes";
  } else if (OneNumber(text, next, &held)) {
    return true;
  }
  *why = file + ": " + held + ", " + kWhatToDo;
  return false;
}

}  // namespace

// Under the lock too: a take under way is never seen half done.
bool CheckNumbersFile(const std::string &file, std::string *why) {
  const long long lock = LockFileItself(file, kLockWaitMs, why);
  if (lock == -1) return false;
  uint32_t next = 0;
  const bool ok = ReadNext(file, &next, why);
  UnlockFile(lock);
  return ok;
}

bool TakeNumbers(const std::string &file, uint32_t count, uint32_t *first, std::string *why) {
  const long long lock = LockFileItself(file, kLockWaitMs, why);
  if (lock == -1) return false;
  uint32_t next = 0;
  bool ok = ReadNext(file, &next, why);
  if (ok && count > 0 && kLargestNumber - next < count - 1) {
    *why = file + ": " + std::to_string(count) + " numbers from " + std::to_string(next) +
           " would pass 16777215, the largest a 24-bit word holds";
    ok = false;
  }
  if (ok) {
    FileReplacement replacement;
    std::string cause;
    ok = PrepareReplacement(file, &replacement, &cause);
    // A second hard link keeps the file in place: never seen empty there.
    replacement.writeOver = true;
    ok = ok && CommitReplacement(&replacement, std::to_string(next + count) + "\n", &cause);
    if (!ok) *why = "cannot write " + file + ": " + cause;
  }
  UnlockFile(lock);
  if (ok) *first = next;
  return ok;
}
