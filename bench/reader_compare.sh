#!/usr/bin/env bash
# Compares the hex reader of an earlier revision (default: the one before
# bytes were placed by their own address) with today's on examples/*.hex, the
# fuzz corpus, and files written by objcopy, srec_cat and Python's intelhex
# with record lengths 4 to 32. Files whose data records start at multiples of
# 4 and hold multiples of 4 bytes must read the same; the others show what
# the old reader lost. Then today's reader must give each source the same
# image however it was cut into records. Usage: bench/reader_compare.sh [REVISION]
set -euo pipefail
cd "$(dirname "$0")/.."

before=${1:-c81d3f1}
scripts/deps.sh srecord binutils python3-intelhex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The earlier reader under other names, beside today's, each with its own
# header (the earlier one is found first beside its source).
mkdir -p "$work/before/image"
git show "$before:image/hex_reader.cpp" >"$work/before/hex_reader_before.cpp"
git show "$before:image/hex_reader.h" >"$work/before/image/hex_reader.h"
g++ -std=c++17 -O2 -I. -c "$work/before/hex_reader_before.cpp" -o "$work/before.o" \
  -DReadHexFile=ReadHexFileBefore -DHexWord=HexWordBefore -DHexWordLE=HexWordLEBefore
# Today's reader: its library alone.
reader=$(scripts/reader_library.sh "$work/reader" g++ -O2)
# shellcheck disable=SC2086 # the include root and the libraries, one word each
g++ -std=c++17 -O2 -o "$work/compare" bench/reader_before_after.cpp "$work/before.o" $reader

mkdir -p "$work/files"
head -c 131072 /dev/urandom >"$work/random.bin"
for src in examples/*.hex; do
  name=$(basename "$src" .hex)
  objcopy -I ihex -O ihex "$src" "$work/files/$name-objcopy.hex"
  for n in $(seq 4 32); do
    srec_cat "$src" -intel -o "$work/files/$name-srec_cat-$n.hex" -intel -obs "$n" 2>/dev/null
    /usr/bin/python3 -c 'import sys, intelhex
intelhex.IntelHex(sys.argv[1]).write_hex_file(sys.argv[2], byte_count=int(sys.argv[3]))' \
      "$src" "$work/files/$name-intelhex-$n.hex" "$n"
  done
done
objcopy -I binary -O ihex "$work/random.bin" "$work/files/random-objcopy.hex"
for n in $(seq 4 32); do
  srec_cat "$work/random.bin" -binary -o "$work/files/random-srec_cat-$n.hex" -intel -obs "$n" 2>/dev/null
  /usr/bin/python3 -c 'import sys, intelhex
h = intelhex.IntelHex(); h.loadbin(sys.argv[1]); h.write_hex_file(sys.argv[2], byte_count=int(sys.argv[3]))' \
    "$work/random.bin" "$work/files/random-intelhex-$n.hex" "$n"
done

echo "== examples and fuzz corpus"
"$work/compare" examples/*.hex tests/fuzz/corpus/* | grep -v '^Error:' | sed 's/Error:[^\t]*//'
echo "== written by objcopy, srec_cat and intelhex"
"$work/compare" "$work"/files/*.hex | sed "s|$work/files/||"
# objcopy marks addresses from 64 KiB on with type-02 (segment) records,
# which today's reader honours, so its files go beside the others.
echo "== today's reader: every rewrite gives the image of its source"
status=0
same_as() {
  local ref=$1; shift
  "$work/compare" --after-same-as "$ref" "$@" | sed "s|$work/files/||" || status=1
}
same_as examples/blink.hex "$work"/files/blink-*.hex
same_as examples/large.hex "$work"/files/large-*.hex
same_as "$work/files/random-intelhex-16.hex" "$work"/files/random-*.hex
exit $status
