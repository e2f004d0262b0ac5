#include "gang/gang_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"

namespace {

// Far above any Intel HEX file for a 128 KiB image: a device that never
// ends (/dev/zero) is refused rather than filling memory.
constexpr size_t kLargestInput = 64u << 20;

}  // namespace

bool TakeInput(const std::string &file, GangInput *input, std::string *why) {
  std::FILE *in = OpenForReading(file.c_str());
  if (in == nullptr) {
    *why = file + ": " + std::strerror(errno);
    return false;
  }
  input->path = file;
  // A regular file is copied too: handed on by its path, each slot would
  // read it anew, and one replaced mid-run would give later boards another
  // program.
  input->copy = true;
  bool ok = true;
  char block[65536];
  for (size_t got; ok && (got = std::fread(block, 1, sizeof block, in)) > 0;) {
    input->bytes.append(block, got);
    if (input->bytes.size() > kLargestInput) {
      *why = file + ": more than 64 MiB, not a hex file";
      ok = false;
    }
  }
  if (ok && std::ferror(in)) {
    *why = file + ": " + std::strerror(errno);
    ok = false;
  }
  std::fclose(in);
  return ok;
}

bool WriteInputCopy(const std::string &dir, GangInput *input, std::string *why) {
  if (!input->copy) return true;
  const std::string path = dir + "/input.hex";
  const int fd = CreateNewFile(path.c_str());
  bool ok = fd >= 0 && AppendWhole(fd, input->bytes.data(), input->bytes.size());
  if (!ok) *why = "cannot write " + path + ": " + std::strerror(errno);
  if (fd >= 0) CloseFile(fd);
  if (ok) input->path = path;
  return ok;
}
