// Writes the full-image HEX file of the reader benchmark to the given path,
// for the whole-process comparison (bench/compare.sh).
#include <cstdio>

#include "bench/hex_read_text.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hex_read_make FILE\n");
    return 2;
  }
  const std::string text = FullImageHex();
  std::FILE *out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
