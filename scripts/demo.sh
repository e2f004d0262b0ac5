#!/usr/bin/env bash
# Programs a simulated board with examples/blink.hex: the whole job of
# hexflash without hardware. Installs what is missing, builds hexflash and
# hexflash-sim, runs one programming pass and shows the board's summary.
#
# hexflash exits with 1 when the board was programmed and verified and 0 on
# any failure (the reverse of the usual convention). This script turns that
# into the usual form: it exits 0 when hexflash returned 1, non-zero otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${HEXFLASH_BUILD_DIR:-build}
scripts/deps.sh
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target hexflash hexflash-sim >/dev/null

mkdir -p "$build/demo"
dump=$build/demo/blink-board.hex
echo "\$ $build/hexflash-sim --board id=255 --dump $dump -- $build/hexflash p examples/blink.hex"
status=0
"$build/hexflash-sim" --board id=255 --dump "$dump" -- "$build/hexflash" p examples/blink.hex || status=$?
echo "hexflash exit status: $status (1: programmed and verified); board memory in $dump"
[ "$status" -eq 1 ]
