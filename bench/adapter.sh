#!/usr/bin/env bash
# What a real adapter's latency timer costs, and what the tool's requests win
# back: hexflash on the d2xx backend against the D2XX stand-in, whose virtual
# clock models the chip (62-byte packets, the latency timer, the event
# character). For examples/blink.hex and a full 65536-slot image, at 9600 and
# 115200 (HEXFLASH_BAUD, the rate the tool sets): wire time, modelled time on
# a stock adapter (16 ms, requests turned off with HEXFLASH_LOW_LATENCY=0),
# with the 2 ms timer alone (the stand-in built without FT_SetChars), and with
# the timer and the loader's ack as event character, and the ratios.
# Then one real-time check: the same stock adapter modelled by hexflash-sim
# on a pty at 115200 (wall time, with the tool's 0.3 s settling pause).
#   bench/adapter.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
tool=$build/hexflash
sim=$build/hexflash-sim
stub=$build/libftd2xx_stub.so
timer_only_stub=$build/libftd2xx_stub_no_event_char.so
make_image=$build/hex_read_make
for f in "$tool" "$sim" "$stub" "$timer_only_stub" "$make_image"; do
  [ -e "$f" ] || { echo "adapter.sh: $f not built (cmake --build $build)" >&2; exit 1; }
done
stub=$(realpath "$stub")
timer_only_stub=$(realpath "$timer_only_stub")

work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-adapter-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_image" "$work/full.hex"

# One run on the stand-in; prints "MODELLED WIRE" in seconds.
modelled() {  # IMAGE BAUD ASK(0|1) LIBRARY
  local err
  err=$(HEXFLASH_LINK=d2xx HEXFLASH_D2XX_LIBRARY=$4 HEXFLASH_LOW_LATENCY=$3 HEXFLASH_BAUD=$2 \
        HEXFLASH_STUB_BOARDS="latency=16" "$tool" p "$1" 2>&1 >/dev/null) || true
  echo "$err" | sed -n 's/^ftd2xx stand-in: board 1 modelled \([0-9.]*\) s, wire \([0-9.]*\) s$/\1 \2/p'
}

echo "image      baud    wire s  stock 16 ms s  ratio  timer 2 ms s  ratio  + event char s  ratio"
for image in examples/blink.hex "$work/full.hex"; do
  name=$(basename "$image")
  for baud in 9600 115200; do
    read -r stock wire < <(modelled "$image" "$baud" 0 "$stub")
    read -r timer _ < <(modelled "$image" "$baud" 1 "$timer_only_stub")
    read -r event _ < <(modelled "$image" "$baud" 1 "$stub")
    awk -v n="$name" -v b="$baud" -v w="$wire" -v s="$stock" -v t="$timer" -v e="$event" \
      'BEGIN { printf "%-10s %6d %8.3f %14.3f %5.3fx %13.3f %5.3fx %15.3f %5.3fx\n",
               n, b, w, s, s / w, t, t / w, e, e / w }'
  done
done

echo
echo "real time, hexflash-sim --baud 115200, examples/blink.hex (median of 3):"
for lat in 0 16; do
  times=()
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$sim" --baud 115200 --board "id=255,latency=$lat" -- "$tool" p examples/blink.hex \
      >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
  echo "  latency=$lat: $median s wall"
done
