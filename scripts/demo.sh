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
log=$build/demo/build.log
echo "demo: the Debian packages the build needs (installed when missing)"
scripts/deps.sh
echo "demo: configuring $build/"
mkdir -p "$build/demo"
if ! cmake -S . -B "$build" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# One line per build step as it starts (about 30 s on a fresh clone, at once
# when nothing changed); the whole output stays in the log for a failure.
echo "demo: building hexflash and hexflash-sim"
if ! cmake --build "$build" -j "$(nproc)" --target hexflash hexflash-sim 2>&1 | tee -a "$log" |
     sed -Eun -e 's/^(\[ *[0-9]+%\]|\[[0-9]+\/[0-9]+\]) Building [A-Z]+ object (.*\.dir\/)?(.*)\.o$/  \1 \3/p' \
       -e 's/^(\[ *[0-9]+%\]|\[[0-9]+\/[0-9]+\]) Linking [A-Z]+ [a-z ]*(library|executable) (\.\.\/)*(.*)$/  \1 linking \4/p'; then
  echo "demo: the build failed; its whole output is in $log" >&2
  exit 1
fi

dump=$build/demo/blink-board.hex
echo "\$ $build/hexflash-sim --board id=255 --dump $dump -- $build/hexflash p examples/blink.hex"
status=0
"$build/hexflash-sim" --board id=255 --dump "$dump" -- "$build/hexflash" p examples/blink.hex || status=$?
echo "hexflash exit status: $status (1: programmed and verified); board memory in $dump"
[ "$status" -eq 1 ]
