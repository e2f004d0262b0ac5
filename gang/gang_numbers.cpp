/*
 * Hands out runs of consecutive numbers from a counter kept in a text file. TakeNumbers takes a
 * lock, reads the counter through ReadNext, checks that the run fits and replaces the counter
 * before it reports the first number. CheckNumbersFile uses the same reader without the lock and
 * changes nothing, so its answer holds only for that moment.
 */
#include "gang/gang_numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "base/replace_file.h"
#include "gang/gang_platform.h"
#include "image/program_number.h"

namespace {

// Long enough for another gang's take (a read and a rename), short enough
// that a lock left by a stuck process is reported rather than waited on.
constexpr int kLockWaitMs = 30000;

bool ReadNext(const std::string &file, uint32_t *next, std::string *why) {
  std::FILE *in = OpenForReading(file.c_str());
  if (in == nullptr) {
    *why = file + ": " + std::strerror(errno);
    return false;
  }
  char text[64];
  const size_t got = std::fread(text, 1, sizeof text - 1, in);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    *why = file + ": " + std::strerror(errno);
    return false;
  }
  std::string value(text, got);
  const size_t first = value.find_first_not_of(" \t\r\n");
  const size_t last = value.find_last_not_of(" \t\r\n");
  value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  // Eight digits are enough for 16777215 and keep std::stoul from throwing on a huge value; a
  // blank file fails here before std::stoul sees it.
  const bool decimal = !value.empty() && value.size() <= 8 &&
                       value.find_first_not_of("0123456789") == std::string::npos;
  if (!decimal || std::stoul(value) > kLargestNumber) {
    *why = file + ": holds \"" + value + "\", not a decimal number from 0 to 16777215";
    return false;
  }
  *next = static_cast<uint32_t>(std::stoul(value));
  return true;
}

}  // namespace

bool CheckNumbersFile(const std::string &file, std::string *why) {
  uint32_t next = 0;
  return ReadNext(file, &next, why);
}

bool TakeNumbers(const std::string &file, uint32_t count, uint32_t *first, std::string *why) {
  const long long lock = LockFile(file + ".lock", kLockWaitMs, why);
  if (lock == -1) return false;
  uint32_t next = 0;
  bool ok = ReadNext(file, &next, why);
  // next is at most kLargestNumber, so the subtraction cannot wrap, and count > 0 guards count -
  // 1. With next 16777214 a count of 2 passes (1 < 1 is false), and the 16777216 written back is
  // refused by the next ReadNext.
  if (ok && count > 0 && kLargestNumber - next < count - 1) {
    *why = file + ": " + std::to_string(count) + " numbers from " + std::to_string(next) +
           " would pass 16777215, the largest a 24-bit word holds";
    ok = false;
  }
  if (ok) {
    FileReplacement replacement;
    std::string cause;
    ok = PrepareReplacement(file, &replacement, &cause) &&
         CommitReplacement(&replacement, std::to_string(next + count) + "\n", &cause);
    if (!ok) *why = "cannot write " + file + ": " + cause;
  }
  // Released only after the commit, so the next holder reads the advanced number.
  UnlockFile(lock);
  if (ok) *first = next;
  return ok;
}
