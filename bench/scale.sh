#!/usr/bin/env bash
# What a run costs the host. First one full 65536-slot image through
# hexflash-sim at 115200 baud: hexflash's CPU time, its share of a core and
# its wake-ups (voluntary context switches) per reply it waits for. Then
# 1, 16 and 64 simulated boards programmed with examples/large.hex by
# hexflash-gang: wall time, the ratio to one board, and CPU seconds per board
# for hexflash, the gang and the simulator, with their wake-ups per board.
# Pin it for a small host's figure: taskset -c 0-3 bench/scale.sh
#   bench/scale.sh [BUILD_DIR] [BOARD_COUNTS]     (default: build, "1 16 64")
#   SCALE_FULL=0 leaves out the full-image run.
# CPU seconds come from GNU time (wait4's rusage): hexflash's own, each run
# timed by a wrapper the gang starts in its place; the gang's is the gang's
# tree less its hexflash runs (the wrappers' few milliseconds count as the
# gang's); the simulator's is the whole tree less the gang's.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
counts=${2:-1 16 64}
baud=115200
image=examples/large.hex
sim=$build/hexflash-sim
tool=$build/hexflash
gang=$build/hexflash-gang
make_image=$build/hex_read_make
timer=/usr/bin/time
for f in "$sim" "$tool" "$gang" "$make_image" "$timer"; do
  [ -x "$f" ] || { echo "scale.sh: $f not found (cmake --build $build; GNU time)" >&2; exit 1; }
done
tool=$(realpath "$tool")

work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-scale-XXXXXX")
trap 'rm -rf "$work"' EXIT
format="%e %U %S %w %c"  # wall, user, sys, voluntary and involuntary switches
# The rate a real line at 115200 is set to; on the pseudo-terminals it is
# only what hexflash paces its reads by (the simulator paces the bytes).
export HEXFLASH_BAUD=$baud

boards() { local k; for k in $(seq "$1"); do printf -- '--board id=255 '; done; }

# The last line GNU time wrote (a run that exits non-zero gets a line before it).
times_of() { tail -n 1 "$1"; }

# Replies a run waits for, from the simulator's summary of board 1: the
# greeting, an ACK per erase block, two per written row, one per read row.
replies() {
  sed -n 's/.*board 1 (id 255) on .*: \([0-9]*\) blocks erased, \([0-9]*\) rows written, \([0-9]*\) rows read, run command: yes.*/\1 \2 \3/p' "$1" |
    awk '{ print 1 + $1 + 2 * $2 + $3 }'
}

# One full image, hexflash alone.
if [ "${SCALE_FULL:-1}" != 0 ]; then
"$make_image" "$work/full.hex"
HEXFLASH_LINK=serial "$timer" -f "$format" -o "$work/sim-full.txt" \
  "$sim" --baud $baud $(boards 1) -- "$timer" -f "$format" -o "$work/tool-full.txt" \
  "$tool" p "$work/full.hex" > "$work/out.txt" 2> "$work/err.txt" || true
if ! grep -q '^Run new program!$' "$work/out.txt" || [ -z "$(replies "$work/err.txt")" ]; then
  echo "scale.sh: the full-image run did not succeed:" >&2
  cat "$work/out.txt" "$work/err.txt" >&2
  exit 1
fi
read -r wall user sys vol invol < <(times_of "$work/tool-full.txt")
read -r _ simuser simsys _ _ < <(times_of "$work/sim-full.txt")
awk -v w="$wall" -v u="$user" -v s="$sys" -v v="$vol" -v c="$invol" -v r="$(replies "$work/err.txt")" \
    -v su="$simuser" -v ss="$simsys" 'BEGIN {
  cpu = u + s
  printf("full image at %d baud: %.2f s wall; hexflash %.3f s CPU (%.3f user, %.3f sys), %.2f%% of a core (goal <= 1.5%%)\n",
         115200, w, cpu, u, s, 100 * cpu / w)
  printf("full image: hexflash %d wake-ups (%d involuntary) for %d replies, %.2f per reply (goal <= 3); simulator %.3f s CPU\n",
         v, c, r, v / r, su + ss - cpu)
}'
fi

# The wrapper the gang runs for each slot: hexflash timed on its own.
wrapper=$work/hexflash-timed
cat > "$wrapper" <<EOF
#!/bin/sh
exec "$timer" -f "$format" -o "$work/slots/time.\$\$" "$tool" "\$@"
EOF
chmod +x "$wrapper"

one=
printf '%-7s %9s %7s %12s %12s %12s %12s %12s %12s\n' boards "wall s" ratio \
  "hexflash s" "gang s" "sim s" "hexflash wk" "gang wk" "sim wk"
for n in $counts; do
  rm -rf "$work/slots" "$work/out-$n"
  mkdir "$work/slots"
  # shellcheck disable=SC2046  # one word per board option
  HEXFLASH_LINK=serial HEXFLASH_TOOL=$wrapper "$timer" -f "$format" -o "$work/sim.txt" \
    "$sim" --baud $baud $(boards "$n") -- "$timer" -f "$format" -o "$work/gang.txt" \
    "$gang" --out "$work/out-$n" p "$image" > "$work/out.txt" 2> "$work/err.txt" || {
      echo "scale.sh: the gang of $n failed:" >&2
      cat "$work/out.txt" "$work/err.txt" >&2
      exit 1
    }
  runs=$(find "$work/slots" -name 'time.*' | wc -l)
  if [ "$runs" != "$n" ] || ! grep -q "total $n slots: $n PASS, 0 FAIL" "$work/out.txt"; then
    echo "scale.sh: $n boards, $runs hexflash runs timed, not all passed:" >&2
    cat "$work/out.txt" "$work/err.txt" >&2
    exit 1
  fi
  read -r twall tuser tsys tvol _ < <(for f in "$work"/slots/time.*; do times_of "$f"; done |
    awk '{ w += $1; u += $2; s += $3; v += $4 } END { print w, u, s, v }')
  read -r gwall guser gsys gvol _ < <(times_of "$work/gang.txt")
  read -r _ suser ssys svol _ < <(times_of "$work/sim.txt")
  [ -n "$one" ] || one=$gwall
  awk -v n="$n" -v w="$gwall" -v one="$one" -v t="$tuser $tsys $tvol" -v g="$guser $gsys $gvol" \
      -v s="$suser $ssys $svol" 'BEGIN {
    split(t, T, " "); split(g, G, " "); split(s, S, " ")
    tool = T[1] + T[2]; gang = G[1] + G[2] - tool; sim = S[1] + S[2] - G[1] - G[2]
    printf("%-7d %9.2f %6.3fx %12.3f %12.3f %12.3f %12d %12d %12d\n", n, w, w / one,
           tool / n, gang / n, sim / n, T[3] / n, (G[3] - T[3]) / n, (S[3] - G[3]) / n)
    if (n == 64) {
      total = (tool + gang + sim) / w
      printf("64 boards: %.3fx one board (goal <= 1.05x), %.2f cores in all (goal <= 1)\n", w / one, total)
    }
  }'
done
echo "columns: CPU seconds and wake-ups (voluntary context switches) per board, each" \
     "process's own (the gang's and the simulator's divided by the boards)"
echo "machine: $(nproc) cores usable, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
