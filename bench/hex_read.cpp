// ReadHexFile on a full-image file and on a small one, from a real file in
// the page cache; figures are bytes of HEX text per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/hex_read_text.h"
#include "image/hex_reader.h"

namespace {

ProgramImage image;

// A refused read becomes -1, which matches neither expected count, so a failing or short read ends
// the benchmark with an error instead of being timed.
void ReadText(benchmark::State &state, const std::string &text, int32_t expectedCount) {
  std::FILE *file = std::tmpfile();
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  // Filled once, outside the timed loop: later passes read over the image the pass before left.
  FillErased(&image);
  for (auto _ : state) {
    // Each pass leaves the position further on in the file, and the first one starts after the
    // write; without this the reader would not begin at the first record.
    std::rewind(file);
    const HexReadResult read = ReadHexFile(&image, file);
    const int32_t count = read.Accepted() ? static_cast<int32_t>(read.count) : -1;
    if (count != expectedCount) {
      state.SkipWithError("unexpected slot count");
      break;
    }
    benchmark::DoNotOptimize(count);
    // Makes the compiler treat memory as observed, so the stores into the global image count as
    // used.
    benchmark::ClobberMemory();
  }
  std::fclose(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

// A slot takes two byte addresses: 0x20000 / 2 = 65536 here, and 0x100 / 2 = 128 below.
void BM_ReadFullImage(benchmark::State &state) { ReadText(state, FullImageHex(), 65536); }
void BM_ReadSmallFile(benchmark::State &state) { ReadText(state, SmallHex(), 128); }

BENCHMARK(BM_ReadFullImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSmallFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
