// libFuzzer target for ReadHexFile: any bytes as the file. Beyond the
// sanitizers' own checks it traps when the result breaks the reader's
// promises: a count above 65536, a stored slot at or past the count, a
// refusal without a line or a reason, or loss counts that contradict their
// own details. Built by scripts/fuzz.sh only.
#include <stdio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/hex_reader.h"

namespace {

ProgramImage image;
ProgramImage erased;

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

void CheckLosses(const HexLosses &l, size_t size) {
  // Every counted byte and record came from the input.
  Check(l.droppedBytes <= size / 2 && l.overlappingBytes <= size / 2 && l.checksumErrors <= size);
  if (l.droppedBytes > 0) {
    Check(l.droppedLow >= kImageBytes && l.droppedLow <= l.droppedHigh &&
          l.droppedHigh < kProgramSpaceEnd);
  }
  if (l.overlappingBytes > 0) Check(l.overlapLine >= 1 && l.overlapAddress < kImageBytes);
  Check((l.checksumErrors > 0) == !l.checksumText.empty());
  if (l.checksumErrors > 0) Check(l.checksumLine >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FillErased(&erased);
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
  const HexReadResult result = ReadHexFile(&image, file);
  fclose(file);
  // No line lies past the input's line breaks.
  const uint32_t lines = 1 + static_cast<uint32_t>(std::count(data, data + size, '\n'));
  CheckLosses(result.losses, size);
  if (!result.Accepted()) {
    Check(result.line >= 1 && result.line <= lines && !result.reason.empty());
    return 0;
  }
  Check(result.reason.empty() && result.count <= kImageSlots);
  const size_t rest = (kImageSlots - result.count) * sizeof(uint16_t);
  Check(std::memcmp(image.slot + result.count, erased.slot + result.count, rest) == 0);
  return 0;
}
