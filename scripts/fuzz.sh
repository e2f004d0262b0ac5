#!/usr/bin/env bash
# Fuzzes the hex reader with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (default 60), starting from the seed
# corpus in tests/fuzz/corpus. Builds the reader's library with clang++ into
# build-fuzz/reader and the fuzzer beside it (outside the normal build). New
# inputs go to build-fuzz/corpus, crashing ones to build-fuzz/artifacts. Exits non-zero when the fuzzer found a fault.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=build-fuzz

# clang and its runtime (the fuzzer and sanitizer libraries) from Debian.
scripts/deps.sh clang libclang-rt-dev

mkdir -p "$out/corpus" "$out/artifacts"
# The reader's library alone, instrumented for the fuzzer, then the harness.
sanitize="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
reader=$(scripts/reader_library.sh "$PWD/$out/reader" clang++ "$sanitize -fsanitize=fuzzer-no-link")
# shellcheck disable=SC2086 # the include root and the libraries, one word each
clang++ -std=c++17 $sanitize -fsanitize=fuzzer tests/fuzz/hex_reader_fuzz.cpp $reader \
  -o "$out/hex_reader_fuzz"

cp -n tests/fuzz/corpus/* "$out/corpus/"
log=$out/fuzz.log
echo "fuzzing ReadHexFile for ${seconds}s; log in $log"
status=0
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$out/hex_reader_fuzz" "$out/corpus" -dict=tests/fuzz/hex.dict \
  -max_len=4096 -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1 \
  -artifact_prefix="$out/artifacts/" >"$log" 2>&1 || status=$?

grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "fuzzer stopped with status $status: see $log and $out/artifacts" >&2
  exit "$status"
fi
echo "no fault found"
