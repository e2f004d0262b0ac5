#!/usr/bin/env bash
# The supervisor's report over a log of RECORDS gang records (default
# 1,000,000, made by build/report_log_make): wall time and peak resident
# memory of hexflash-gang --report, text and page. Goal: at most 5 s and
# 64 MiB.
#   bench/report.sh [RECORDS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

records=${1:-1000000}
build=${2:-build}
for f in "$build/hexflash-gang" "$build/report_log_make"; do
  [ -x "$f" ] || { echo "report.sh: $f not built (cmake --build $build)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-report-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/report_log_make" "$records" "$work/runs.jsonl"
echo "log: $records records, $(stat -c %s "$work/runs.jsonl") bytes"
cat "$work/runs.jsonl" >/dev/null  # in the page cache, as a log just written is
/usr/bin/time -f '%e %M' -o "$work/time" "$build/hexflash-gang" --report "$work/runs.jsonl" \
  --html "$work/report.html" >"$work/report.txt"
read -r seconds kib <"$work/time"
echo "hexflash-gang --report: ${seconds} s, peak RSS $((kib / 1024)) MiB ($kib KiB)"
head -3 "$work/report.txt"
