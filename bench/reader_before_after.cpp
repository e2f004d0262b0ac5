// Reads each Intel HEX file with the reader of an earlier revision (linked in
// as ReadHexFileBefore) and with today's, and prints whether the two images
// and slot counts agree. A file is "aligned" when every data record starts
// at a multiple of 4 and holds a multiple of 4 bytes, as linkers write them,
// and it sets no segment base (a type-02 record with a value other than 0,
// which earlier readers skipped); for those the two readers must agree.
// Exit status 1 if an aligned file
// differs, else 0. With --after-same-as REF, compares today's image of each
// file with today's image of REF instead: how the bytes were cut into
// records must not matter. Built and run by bench/reader_compare.sh.
#include <cstdio>
#include <cstring>
#include <string>

#include "image/hex_reader.h"

int32_t ReadHexFileBefore(ProgramImage *image, std::FILE *file);

namespace {

ProgramImage before;
ProgramImage after;
ProgramImage reference;

unsigned Hex(const char *p, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = p[i];
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

bool IsAligned(const char *path) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char line[1024];
  bool aligned = true;
  while (aligned && std::fgets(line, sizeof line, f) != nullptr) {
    const char *r = std::strchr(line, ':');
    if (r == nullptr || std::strlen(r) < 9 || std::strspn(r + 1, "0123456789abcdefABCDEF") < 8) {
      continue;
    }
    const unsigned type = Hex(r + 7, 2);
    if (type == 0) aligned = Hex(r + 1, 2) % 4 == 0 && Hex(r + 3, 4) % 4 == 0;
    if (type == 2 && std::strspn(r + 9, "0123456789abcdefABCDEF") >= 4) aligned = Hex(r + 9, 4) == 0;
  }
  std::fclose(f);
  return aligned;
}

int32_t ReadWith(int32_t (*reader)(ProgramImage *, std::FILE *), ProgramImage *image,
                 const char *path) {
  FillErased(image);
  std::FILE *f = std::fopen(path, "r");
  if (f == nullptr) return -2;
  const int32_t n = reader(image, f);
  std::fclose(f);
  return n;
}

// Today's reader in the earlier one's shape: the count, or -1 when refused.
int32_t ReadHexFileNow(ProgramImage *image, std::FILE *file) {
  const HexReadResult result = ReadHexFile(image, file);
  return result.Accepted() ? static_cast<int32_t>(result.count) : -1;
}

}  // namespace

int CompareWithReference(int argc, char **argv) {
  const int32_t n = ReadWith(ReadHexFileNow, &reference, argv[2]);
  int same = 0, differ = 0;
  for (int i = 3; i < argc; ++i) {
    const int32_t m = ReadWith(ReadHexFileNow, &after, argv[i]);
    int slots = 0;
    for (uint32_t s = 0; s < kImageSlots; ++s) slots += reference.slot[s] != after.slot[s];
    if (m == n && slots == 0) {
      ++same;
    } else {
      ++differ;
      std::printf("DIFFERS\tcount %d/%d\tslots differing %d\t%s\n", n, m, slots, argv[i]);
    }
  }
  std::printf("as %s: %d same, %d differ\n", argv[2], same, differ);
  return differ == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--after-same-as") == 0) {
    return CompareWithReference(argc, argv);
  }
  int alignedSame = 0, alignedDiffer = 0, otherSame = 0, otherDiffer = 0;
  for (int i = 1; i < argc; ++i) {
    // The earlier reader prints its refusals on stdout; keep the table readable.
    std::fflush(stdout);
    const int32_t a = ReadWith(ReadHexFileBefore, &before, argv[i]);
    const int32_t b = ReadWith(ReadHexFileNow, &after, argv[i]);
    int slots = 0;
    for (uint32_t s = 0; s < kImageSlots; ++s) slots += before.slot[s] != after.slot[s];
    const bool aligned = IsAligned(argv[i]);
    const bool same = a == b && slots == 0;
    std::printf("%s\t%s\tcount %d/%d\tslots differing %d\t%s\n", same ? "same" : "DIFFERS",
                aligned ? "aligned" : "unaligned", a, b, slots, argv[i]);
    if (aligned) {
      (same ? alignedSame : alignedDiffer)++;
    } else {
      (same ? otherSame : otherDiffer)++;
    }
  }
  std::printf("aligned files: %d same, %d differ; other files: %d same, %d differ\n", alignedSame,
              alignedDiffer, otherSame, otherDiffer);
  return alignedDiffer == 0 ? 0 : 1;
}
