#!/usr/bin/env bash
# --verify against a programming run, and --read of the whole memory against
# its wire time: hexflash on the d2xx backend against the D2XX stand-in,
# whose virtual clock models an FTDI chip (62-byte packets, the latency
# timer; board latency=16, the tool's low-latency request on, as a user
# runs it), for examples/large.hex at 115200 and 9600 baud. Then the same at
# 115200 in real time: hexflash-sim --baud 115200 on a pty, wall time of the
# hexflash process (one run each).
#   bench/operations.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
tool=$build/hexflash
sim=$build/hexflash-sim
stub=$build/libftd2xx_stub.so
for f in "$tool" "$sim" "$stub"; do
  [ -e "$f" ] || { echo "operations.sh: $f not built (cmake --build $build)" >&2; exit 1; }
done
stub=$(realpath "$stub")
tool=$(realpath "$tool")
large=examples/large.hex

work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-operations-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One run on the stand-in; prints "MODELLED WIRE" in seconds. Fails unless
# hexflash exits with 1.
modelled() {  # BOARD-SETTINGS ARGS...
  local board=$1 err status=0
  shift
  err=$(cd "$work" && HEXFLASH_LINK=d2xx HEXFLASH_D2XX_LIBRARY=$stub \
        HEXFLASH_STUB_BOARDS="$board" HEXFLASH_STUB_DUMP="$work/dump.hex" \
        "$tool" "$@" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 1 ]; then
    echo "operations.sh: hexflash $* exited with $status: $err" >&2
    exit 1
  fi
  echo "$err" | sed -n 's/^ftd2xx stand-in: board 1 modelled \([0-9.]*\) s, wire \([0-9.]*\) s$/\1 \2/p'
}

echo "operation                  baud   wire s  modelled s  x wire  x programming"
for baud in 115200 9600; do
  board="latency=16,baud=$baud"
  read -r program programWire < <(modelled "$board" p "$(realpath $large)")
  # The board as the programming run left it, for the verification.
  cp "$work/dump.hex" "$work/programmed.hex"
  read -r verify verifyWire < <(modelled "$board,load=$work/programmed.hex" --verify \
                                  "$(realpath $large)")
  read -r readAll readWire < <(modelled "$board,load=$work/programmed.hex" --read "$work/all.hex")
  awk -v b="$baud" -v pm="$program" -v pw="$programWire" -v vm="$verify" -v vw="$verifyWire" \
      -v rm="$readAll" -v rw="$readWire" 'BEGIN {
    printf "%-24s %6d %8.3f %11.3f %6.3fx %13s\n", "p large.hex", b, pw, pm, pm / pw, "1.000x"
    printf "%-24s %6d %8.3f %11.3f %6.3fx %12.3fx\n", "--verify large.hex", b, vw, vm, vm / vw, vm / pm
    printf "%-24s %6d %8.3f %11.3f %6.3fx %12.3fx\n", "--read (65536 slots)", b, rw, rm, rm / rw, rm / pm
  }'
done

echo
echo "real time, hexflash-sim --baud 115200 (latency=0), wall time of hexflash:"
timed() {  # LABEL ARGS...
  local label=$1 start end
  shift
  start=$(date +%s.%N)
  "$tool" "$@" >"$work/out.txt" 2>&1 || true
  end=$(date +%s.%N)
  grep -q "Error" "$work/out.txt" && { echo "operations.sh: $label failed:" >&2; cat "$work/out.txt" >&2; exit 1; }
  awk -v l="$label" -v s="$start" -v e="$end" 'BEGIN { printf "  %-22s %8.3f s\n", l, e - s }'
}
"$sim" --baud 115200 --serve >"$work/serve.txt" 2>&1 &
served=$!
trap 'kill "$served" 2>/dev/null; wait "$served" 2>/dev/null; rm -rf "$work"' EXIT
for _ in 1 2 3 4 5 6 7 8 9 10; do grep -q '^board 1: ' "$work/serve.txt" && break; sleep 0.2; done
port=$(sed -n 's/^board 1: //p' "$work/serve.txt")
export HEXFLASH_LINK=serial HEXFLASH_PORTS=$port
timed "p large.hex" p $large
timed "--verify large.hex" --verify $large
timed "--read (65536 slots)" --read "$work/all.hex"
