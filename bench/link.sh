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
cpu_runs=5
sim=$build/hexflash-sim
tool=$build/hexflash
for f in "$sim" "$tool"; do
  [ -x "$f" ] || { echo "link.sh: $f not built (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-link-XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/full.hex

# Every slot from 0 to 65535: 32768 words at byte addresses 0 .. 0x1FFFC,
# four words to a record, an extended address record at 0x10000.
awk 'function rec(type, addr, data,   sum, i, n) {
       n = length(data) / 2
       sum = n + int(addr / 256) + addr % 256 + type
       for (i = 1; i <= n; i++) sum += index(hexdigits, substr(data, 2 * i - 1, 1)) * 16 - 16 \
                                      + index(hexdigits, substr(data, 2 * i, 1)) - 1
       printf(":%02X%04X%02X%s%02X\n", n, addr, type, data, (256 - sum % 256) % 256)
     }
     BEGIN {
       hexdigits = "0123456789ABCDEF"
       rec(4, 0, "0000")
       for (w = 0; w < 32768; w += 4) {
         if (w == 16384) rec(4, 0, "0001")
         data = ""
         for (k = w; k < w + 4; k++) {
           v = (k * 40503 + 12345) % 16777216
           data = data sprintf("%02X%02X%02X00", v % 256, int(v / 256) % 256, int(v / 65536))
         }
         rec(0, (4 * w) % 65536, data)
       }
       rec(1, 0, "")
     }' > "$image"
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
# hexflash process alone. Fails unless the run programmed and verified.
timed_run() {
  local out=$work/out.txt times=$work/times.txt
  HEXFLASH_LINK=serial "$sim" "$@" -- bash -c \
    'TIMEFORMAT="%3R %3U %3S"; { time "$0" p "$1" > "$2"; } 2> "$3"; exit 0' \
    "$tool" "$image" "$out" "$times" 2> "$work/sim.txt"
  if ! grep -q '^Run new program!$' "$out"; then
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

cpu=()
for _ in $(seq $cpu_runs); do
  read -r _ user sys < <(timed_run)
  cpu+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf("%.0f", (u + s) * 1000) }')")
done
median=$(printf '%s\n' "${cpu[@]}" | sort -n | sed -n "$(((cpu_runs + 1) / 2))p")
echo "cpu: hexflash user+sys for a full run, unpaced: ${median} ms median of $cpu_runs" \
     "(runs: ${cpu[*]} ms; goal < 50 ms)"
