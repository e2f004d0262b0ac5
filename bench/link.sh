#!/usr/bin/env bash
# Link speed of a whole run: a full 65536-slot image written, read back and
# verified through hexflash-sim at 115200 baud, held against the time its
# bytes need on the wire; then the tool's own CPU time for the same run on an
# unpaced link.
#   bench/link.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
baud=115200
cpu_runs=9
sim=$build/hexflash-sim
tool=$build/hexflash
make_image=$build/hex_read_make
for f in "$sim" "$tool" "$make_image"; do
  [ -x "$f" ] || { echo "link.sh: $f not built (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-link-XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/full.hex

# Every slot from 0 to 65535: the reader benchmark's full image (byte
# addresses 0 to 0x1FFFF).
"$make_image" "$image"
slots=65536

# Bytes both ways for a run in mode p, from the command shapes.
wire_bytes() {
  local n=$1 total=0 t r s
  total=$((total + 2 + 1))                       # greeting: ID, mode; the echo
  total=$((total + (n + 63) / 64 * (3 + 1)))     # erase: 0x15, address; ACK
  t=$(((n + 7) / 8 * 8)); r=$((t / 128)); s=$((t % 128))
  total=$((total + r * (5 + 1 + 256 + 1)))       # write: header, ACK, data, ACK
  [ $s -gt 0 ] && total=$((total + 5 + 1 + 2 * s + 1))
  t=$(((n + 1) / 2 * 2)); r=$((t / 128)); s=$((t % 128))
  total=$((total + r * (5 + 256 + 1)))           # read: header, data, ACK
  [ $s -gt 0 ] && total=$((total + 5 + 2 * s + 1))
  total=$((total + 1))                           # run
  echo $total
}

# One run of hexflash inside the simulator; prints "real user sys" of the
# hexflash process alone. Stops the benchmark unless the run programmed,
# verified and started the whole image.
timed_run() {
  local out=$work/out.txt times=$work/times.txt
  HEXFLASH_LINK=serial "$sim" "$@" -- bash -c \
    'TIMEFORMAT="%3R %3U %3S"; { time "$0" p "$1" > "$2"; } 2> "$3"; exit 0' \
    "$tool" "$image" "$out" "$times" 2> "$work/sim.txt"
  # The figures hold only for a whole run of the full image.
  local counts="$((slots / 64)) blocks erased, $((slots / 128)) rows written, $((slots / 128)) rows read, run command: yes"
  if ! grep -q '^Run new program!$' "$out" || ! grep -q "$counts" "$work/sim.txt"; then
    echo "link.sh: the run did not succeed:" >&2
    cat "$out" "$work/sim.txt" >&2
    exit 1
  fi
  cat "$times"
}

bytes=$(wire_bytes $slots)
read -r wall _ _ < <(timed_run --baud $baud)
awk -v bytes="$bytes" -v baud=$baud -v wall="$wall" -v slots=$slots 'BEGIN {
  wire = bytes * 10 / baud
  printf("link: %d slots, %d bytes on the wire at %d baud: wire %.3f s, run %.3f s wall, %.3fx wire (goal <= 1.10x)\n",
         slots, bytes, baud, wire, wall, wall / wire)
  printf("link: of the run, 0.300 s is the reset pause; without it %.3f s, %.3fx wire\n",
         wall - 0.3, (wall - 0.3) / wire)
}'

runs=()
for _ in $(seq $cpu_runs); do
  read -r _ user sys < <(timed_run)
  runs+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf("%.0f", (u + s) * 1000) }')")
done
median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n "$(((cpu_runs + 1) / 2))p")
echo "cpu: hexflash user+sys for a full run, unpaced: $median ms, median of $cpu_runs" \
     "(runs: ${runs[*]} ms; goal < 50 ms)"
# CPU time here is mostly kernel time in pty calls, which grows with the load.
# The same run with the board in-process (the D2XX stand-in library) shows
# what is left without the pseudo-terminal: the tool's own work.
stub=$build/libftd2xx_stub.so
if [ -f "$stub" ]; then
  stub_runs=()
  for _ in $(seq $cpu_runs); do
    TIMEFORMAT="%3U %3S"
    { time HEXFLASH_LINK=d2xx HEXFLASH_D2XX_LIBRARY=$stub HEXFLASH_STUB_BOARDS=id=255 \
        "$tool" p "$image" > "$work/stub-out.txt"; } 2> "$work/stub-times.txt" || true
    grep -q '^Run new program!$' "$work/stub-out.txt" ||
      { echo "link.sh: the in-process run did not succeed:" >&2; cat "$work/stub-out.txt" >&2; exit 1; }
    read -r user sys < "$work/stub-times.txt"
    stub_runs+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf("%.0f", (u + s) * 1000) }')")
  done
  stub_median=$(printf '%s\n' "${stub_runs[@]}" | sort -n | sed -n "$(((cpu_runs + 1) / 2))p")
  echo "cpu: the same run with the board in-process (no pty): $stub_median ms, median of $cpu_runs" \
       "(runs: ${stub_runs[*]} ms)"
fi
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
