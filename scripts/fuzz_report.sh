#!/usr/bin/env bash
# Fuzzes the supervisor's report reader (hexflash-gang --report) with
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer for
# SECONDS (default 60), starting from tests/fuzz/report_corpus. The reader
# and the figures are compiled with the harness into build-fuzz/ (outside
# the normal build). Exits non-zero when the fuzzer found a fault.
# Usage: scripts/fuzz_report.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=build-fuzz

scripts/deps.sh clang libclang-rt-dev

mkdir -p "$out/report_corpus" "$out/report_artifacts"
sanitize="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
# shellcheck disable=SC2086 # the flags, one word each
clang++ -std=c++17 $sanitize -fsanitize=fuzzer -I. tests/fuzz/report_reader_fuzz.cpp \
  gang/report_read.cpp gang/report_figures.cpp gang/report_cause.cpp gang/report_time.cpp gang/run_stages.cpp \
  -lpthread -o "$out/report_reader_fuzz"

cp -n tests/fuzz/report_corpus/* "$out/report_corpus/"
log=$out/report_fuzz.log
echo "fuzzing the report reader for ${seconds}s; log in $log"
status=0
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$out/report_reader_fuzz" "$out/report_corpus" -max_len=8192 -max_total_time="$seconds" \
  -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$out/report_artifacts/" >"$log" 2>&1 ||
  status=$?

grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "fuzzer stopped with status $status: see $log and $out/report_artifacts" >&2
  exit "$status"
fi
echo "no fault found"
