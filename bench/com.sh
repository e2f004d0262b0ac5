#!/usr/bin/env bash
# Link speed through Windows COM ports: a full 65536-slot image written, read
# back and verified by hexflash.exe under wine on COM5, a pseudo-terminal of
# hexflash-sim at 115200 baud, held against the time its bytes need on the
# wire. Then the same behind an FTDI adapter modelled by hexflash-sim, whose
# latency timer the virtual COM port driver takes from the registry: 16 ms
# as installed, and 1 ms once set so (the tool cannot ask for it over a COM
# port as it does on Linux and through D2XX).
#   bench/com.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]   (defaults: build, build-windows)
# BUILD_DIR has hexflash-sim and hex_read_make, WINDOWS_BUILD_DIR hexflash.exe
# (scripts/test-windows.sh builds it); wine runs in a private prefix there.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
winbuild=${2:-build-windows}
baud=115200
sim=$build/hexflash-sim
make_image=$build/hex_read_make
exe=$winbuild/hexflash.exe
for f in "$sim" "$make_image" "$exe"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "com.sh: $f not built" >&2; exit 1; }
done
exe=$(realpath "$exe") sim=$(realpath "$sim")
command -v wine >/dev/null || { echo "com.sh: wine is not installed (scripts/test-windows.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-com-XXXXXX")
wine_dir=$(realpath "$winbuild")/wine-bench
mkdir -p "$wine_dir/prefix" "$wine_dir/home"
export WINEPREFIX=$wine_dir/prefix HOME=$wine_dir/home
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY HEXFLASH_LINK HEXFLASH_PORT HEXFLASH_PORTS HEXFLASH_SERIAL HEXFLASH_BAUD \
  HEXFLASH_RESET HEXFLASH_RESET_AFTER HEXFLASH_LOW_LATENCY
sim_pid=''
cleanup() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com5"
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
if ! wineserver -p >/dev/null 2>&1 </dev/null || ! wineboot --init >/dev/null 2>&1 </dev/null; then
  echo "com.sh: cannot start wine in $WINEPREFIX" >&2
  exit 1
fi

"$make_image" "$work/full.hex"
slots=65536

# Bytes both ways for a run in mode p, from the command shapes (as bench/link.sh).
wire_bytes() {
  local n=$1 total=0 t r s
  total=$((total + 2 + 1))
  total=$((total + (n + 63) / 64 * (3 + 1)))
  t=$(((n + 7) / 8 * 8)); r=$((t / 128)); s=$((t % 128))
  total=$((total + r * (5 + 1 + 256 + 1)))
  [ $s -gt 0 ] && total=$((total + 5 + 1 + 2 * s + 1))
  t=$(((n + 1) / 2 * 2)); r=$((t / 128)); s=$((t % 128))
  total=$((total + r * (5 + 256 + 1)))
  [ $s -gt 0 ] && total=$((total + 5 + 2 * s + 1))
  total=$((total + 1))
  echo $total
}

# One whole run on COM5 behind a board with the adapter latency LAT ms;
# prints its wall time in seconds. Stops the benchmark unless the run
# programmed, verified and started the whole image.
com_run() {
  local lat=$1
  rm -f "$work/sim.out"
  (cd "$work" && exec "$sim" --baud $baud --board "id=255,latency=$lat" --serve >sim.out 2>sim.err) &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^HEXFLASH_PORTS=' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
  local port
  port=$(sed -n 's/^board 1: //p' "$work/sim.out")
  [ -n "$port" ] || { echo "com.sh: hexflash-sim did not start:" >&2; cat "$work/sim.err" >&2; exit 1; }
  ln -sfn "$port" "$WINEPREFIX/dosdevices/com5"
  local start end
  start=$(date +%s.%N)
  (cd "$work" && wine "$exe" -P COM5 -b $baud p full.hex </dev/null \
    >out.txt 2>err.txt) || true
  end=$(date +%s.%N)
  # Never left pointing at a pty that may be someone else's next.
  rm -f "$WINEPREFIX/dosdevices/com5"
  kill -TERM "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=''
  local counts="$((slots / 64)) blocks erased, $((slots / 128)) rows written, $((slots / 128)) rows read, run command: yes"
  if ! tr -d '\r' <"$work/out.txt" | grep -q '^Run new program!$' || ! grep -q "$counts" "$work/sim.err"; then
    echo "com.sh: the run did not succeed:" >&2
    cat "$work/out.txt" "$work/err.txt" "$work/sim.err" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

bytes=$(wire_bytes $slots)
wine_start=$(date +%s.%N)
wine "$exe" --version >/dev/null 2>&1 </dev/null || true
wine_cost=$(awk -v s="$wine_start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f", e - s }')
for lat in 0 16 1; do
  wall=$(com_run $lat)
  awk -v bytes="$bytes" -v baud=$baud -v wall="$wall" -v lat=$lat -v slots=$slots -v w="$wine_cost" 'BEGIN {
    wire = bytes * 10 / baud
    if (lat == 0) what = "a pty, no adapter delay (goal <= 1.10x)"
    else if (lat == 16) what = "an FTDI adapter, VCP latency timer 16 ms (as installed)"
    else what = "an FTDI adapter, VCP latency timer 1 ms (set in the registry)"
    printf("com: %d slots at %d baud, %s: wire %.3f s, run %.3f s wall, %.3fx wire\n",
           slots, baud, what, wire, wall, wall / wire)
    if (lat == 0)
      printf("com: of the run, 0.300 s is the reset pause and %.3f s starting hexflash.exe under wine; without them %.3fx wire\n",
             w, (wall - 0.3 - w) / wire)
  }'
done
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg), $(wine --version 2>/dev/null)"
