#!/usr/bin/env bash
# Gang programming: 1, 4 and 16 simulated boards at 115200 baud programmed
# with examples/large.hex by hexflash-gang, wall time of the whole gang held
# against one board programmed by hexflash alone. Goal: 16 boards within
# 1.2x of one board's time.
#   bench/gang.sh [RUNS] [BUILD_DIR]     (default: 3 runs, median; build)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
build=${2:-build}
baud=115200
image=examples/large.hex
sim=$build/hexflash-sim
tool=$build/hexflash
gang=$build/hexflash-gang
for f in "$sim" "$tool" "$gang"; do
  [ -x "$f" ] || { echo "gang.sh: $f not built (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-gang-XXXXXX")
trap 'rm -rf "$work"' EXIT

boards() { local k; for k in $(seq "$1"); do printf -- '--board id=255 '; done; }

# Wall seconds of one command; stops the benchmark unless it succeeded
# (hexflash alone: status 1; the gang: status 0, every slot PASS).
wall() {
  local want=$1; shift
  local start end status=0
  start=$EPOCHREALTIME
  "$@" > "$work/out.txt" 2> "$work/err.txt" || status=$?
  end=$EPOCHREALTIME
  if [ "$status" != "$want" ]; then
    echo "gang.sh: status $status, expected $want:" >&2
    cat "$work/out.txt" "$work/err.txt" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf("%.3f\n", e - s) }'
}

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

one=$(for _ in $(seq "$runs"); do
  # shellcheck disable=SC2046  # one word per board option
  wall 1 env HEXFLASH_LINK=serial "$sim" --baud $baud $(boards 1) -- "$tool" p "$image"
done | median)
echo "one board, hexflash alone: $one s (median of $runs)"

for n in 1 4 16; do
  t=$(for r in $(seq "$runs"); do
    # shellcheck disable=SC2046
    wall 0 env HEXFLASH_LINK=serial "$sim" --baud $baud $(boards "$n") -- \
      "$gang" --out "$work/out-$n-$r" p "$image"
  done | median)
  awk -v n="$n" -v t="$t" -v one="$one" 'BEGIN {
    printf("%2d boards, hexflash-gang: %s s, %.2fx one board%s\n", n, t, t / one,
           n == 16 ? (t / one <= 1.2 ? " (goal <= 1.2x: met)" : " (goal <= 1.2x: NOT met)") : "")
  }'
done
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
