#!/usr/bin/env bash
# Whole-process time of reading one full-image Intel HEX file (byte
# addresses 0 to 0x1FFFF, 16-byte records) by build/hexflash against
# srec_cat and objcopy converting it to binary. hexflash runs with an empty
# adapter list, so it stops right after the image is ready. Prints the median
# of RUNS runs (default 31) of each and the ratios, with /bin/true as the
# floor every process start pays on this machine.
# Usage: bench/compare.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-31}
build=${HEXFLASH_BUILD_DIR:-build}
scripts/deps.sh srecord binutils
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target hexflash hex_read_make >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/full.hex
"$build/hex_read_make" "$file"

# Each tool must really read the file before its time means anything.
out=$(HEXFLASH_LINK=serial HEXFLASH_PORTS= "$build/hexflash" p "$file" || true)
case $out in
  *"Read hex file $file OK"*"Error:Found no FT device"*) ;;
  *) echo "hexflash did not read the file: $out" >&2; exit 1 ;;
esac
srec_cat "$file" -intel -o "$work/srec.bin" -binary
objcopy -I ihex -O binary "$file" "$work/objcopy.bin"
for bin in "$work/srec.bin" "$work/objcopy.bin"; do
  [ "$(stat -c %s "$bin")" -eq 131072 ] || { echo "$bin is not 128 KiB" >&2; exit 1; }
done

# Median wall time in microseconds of "$@" over $runs runs, timed with
# bash's own clock (no extra process per measurement).
median_us() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 || true
    end=${EPOCHREALTIME/./}
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p"
}

run_hexflash() { HEXFLASH_LINK=serial HEXFLASH_PORTS= "$build/hexflash" p "$file"; }

# The cost of starting any process here, for scale.
floor_us=$(median_us /bin/true)
hexflash_us=$(median_us run_hexflash)
srec_us=$(median_us srec_cat "$file" -intel -o /dev/null -binary)
objcopy_us=$(median_us objcopy -I ihex -O binary "$file" /dev/null)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
echo "full image: $(stat -c %s "$file") bytes of HEX text, median of $runs runs"
printf '%-10s %8d us\n' /bin/true "$floor_us" hexflash "$hexflash_us" srec_cat "$srec_us" \
  objcopy "$objcopy_us"
echo "srec_cat / hexflash: $(ratio "$srec_us" "$hexflash_us")x (goal: at least 5x)"
echo "objcopy / hexflash:  $(ratio "$objcopy_us" "$hexflash_us")x (goal: at least 5x)"
