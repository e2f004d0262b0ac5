#!/usr/bin/env bash
# A line of stations: 64 simulated boards programmed by hexflash-gang with
# their numbers and records through a PostgreSQL server (a sequence and
# hexflash_runs), against the same gang with a numbers file and a log file.
# The server is the bench's own: initdb and pg_ctl in a temporary folder,
# on a Unix socket only (as nobody when run as root, since the server
# refuses root). Goal: at most 20 ms added per board.
#   bench/line.sh [RUNS] [BUILD_DIR]     (default: 5 runs, median; build)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=${2:-build}
boards=64
image=examples/blink.hex
sim=$build/hexflash-sim
gang=$build/hexflash-gang
for f in "$sim" "$gang" "$build/hexflash"; do
  [ -x "$f" ] || { echo "line.sh: $f not built (cmake --build $build)" >&2; exit 1; }
done
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "line.sh: no PostgreSQL server (scripts/deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hexflash-line-XXXXXX")
as_server=()
if [ "$(id -u)" = 0 ]; then
  chown nobody "$work"
  as_server=(runuser -u nobody --)
fi
stop() {
  "${as_server[@]}" "$bin/pg_ctl" stop -D "$work/data" -m immediate >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT
"${as_server[@]}" "$bin/initdb" --no-sync -A trust -U postgres -D "$work/data" >/dev/null
printf "listen_addresses = ''\nunix_socket_directories = '%s'\n" "$work" >>"$work/data/postgresql.conf"
"${as_server[@]}" "$bin/pg_ctl" start -w -D "$work/data" -l "$work/server.log" >/dev/null
uri="postgresql://postgres@/postgres?host=$work"

board_options() { local k; for k in $(seq "$1"); do printf -- '--board id=255 '; done; }

# Wall seconds of one gang run; stops the benchmark unless every slot passed.
wall() {
  local start end status=0
  start=$EPOCHREALTIME
  # shellcheck disable=SC2046  # one word per board option
  env HEXFLASH_LINK=serial XDG_STATE_HOME="$work/state" "$sim" $(board_options $boards) -- \
    "$gang" "$@" p "$image" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  end=$EPOCHREALTIME
  if [ "$status" != 0 ] || ! grep -q "^total $boards slots: $boards PASS" "$work/out.txt"; then
    echo "line.sh: status $status:" >&2
    cat "$work/out.txt" "$work/err.txt" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf("%.3f\n", e - s) }'
}

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

echo 1 >"$work/numbers"
# Taken in turns, so a change in the machine's load falls on both alike.
: >"$work/file.txt"
: >"$work/database.txt"
for r in $(seq "$runs"); do
  wall --out "$work/file-$r" --numbers "0x1000:$work/numbers" --log "$work/runs.log" >>"$work/file.txt"
  wall --out "$work/db-$r" --numbers "0x1000:$uri" --log "$uri" >>"$work/database.txt"
done
file=$(median <"$work/file.txt")
database=$(median <"$work/database.txt")
rows=$("$bin/psql" -X -At -d "$uri" -c "SELECT count(*), count(DISTINCT number) FROM hexflash_runs")
echo "$boards boards, numbers file and log file: $file s (median of $runs)"
echo "$boards boards, sequence and hexflash_runs: $database s (median of $runs; rows, numbers: ${rows/|/, })"
awk -v f="$file" -v d="$database" -v n="$boards" 'BEGIN {
  added = (d - f) * 1000 / n
  printf("added per board: %.2f ms (goal <= 20 ms: %s)\n", added, added <= 20 ? "met" : "NOT met")
}'
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
