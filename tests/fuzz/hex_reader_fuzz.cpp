// libFuzzer target for ReadHexFile: any bytes as the file. Beyond the
// sanitizers' own checks it traps when the result breaks the reader's
// promises: a count outside 0..65536, or a stored slot at or past the count.
// Built by scripts/fuzz.sh only.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/hex_reader.h"

namespace {

ProgramImage image;
ProgramImage erased;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FillErased(&erased);
  // The reader's messages would drown the fuzzer's own output.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::memcpy(&image, &erased, sizeof image);
  // fmemopen wants a buffer of at least one byte; an empty input is an
  // empty file all the same, opened at its end.
  static char empty[1];
  FILE *file = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r")
                        : fmemopen(empty, 1, "r");
  if (file == nullptr) return 0;
  if (size == 0) fgetc(file);
  const int32_t count = ReadHexFile(&image, file);
  fclose(file);
  if (count == kHexReadFailed) return 0;
  if (count < 0 || count > 65536) __builtin_trap();
  const size_t rest = (kImageSlots - static_cast<uint32_t>(count)) * sizeof(uint16_t);
  if (std::memcmp(image.slot + count, erased.slot + count, rest) != 0) __builtin_trap();
  return 0;
}
