#!/usr/bin/env bash
# Cross-builds hexflash.exe and the stub ftd2xx.dll (simulated boards behind
# the D2XX calls) for 64-bit Windows, then runs the cases of
# tests/d2xx/cases.txt under wine in a private prefix, comparing exact output
# (without the '\r' of Windows text mode) and exit status, and those of
# tests/e2e/com/cases.txt on COM ports against hexflash-sim's boards, each
# against the Linux run of the same case. Then makes the
# zip hexflash-VERSION-win64.zip with CPack and checks what it holds (never
# the stand-in ftd2xx.dll) and that its exe runs on its own.
# Needs no standard input; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

have_tools() {
  command -v x86_64-w64-mingw32-g++-posix && command -v wine && command -v wineserver
}
need=()
have_tools >/dev/null || need+=(g++-mingw-w64-x86-64-posix wine64 wine)
# The run log's JSON header comes from the host's package (header-only).
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
# The zip check lists and unpacks the package.
command -v unzip >/dev/null || need+=(unzip)
[ ${#need[@]} -eq 0 ] || scripts/deps.sh "${need[@]}"

build=$root/build-windows
# shellcheck source=scripts/build_tools.sh
source scripts/build_tools.sh
build_tools "$build"
cmake -S . -B "$build" "${build_tools[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DHEXFLASH_BUILD_TESTS=OFF -DHEXFLASH_BUILD_BENCH=OFF -DHEXFLASH_BUILD_D2XX_STUB=ON \
  -DHEXFLASH_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target hexflash hexflash-gang ftd2xx_stub ftd2xx_stub_no_reset_device \
  ftd2xx_stub_no_dtr hexflash_docs

# One folder with the exe and the stub beside it, where LoadLibrary looks
# first; one with the stub that lacks FT_ResetDevice, one with the stub that
# lacks FT_SetDtr; another with the exe alone, where it finds no ftd2xx.dll.
exe=$build/with-stub/hexflash.exe
no_reset_device_exe=$build/with-stub-no-reset-device/hexflash.exe
no_dtr_exe=$build/with-stub-no-dtr/hexflash.exe
lone_exe=$build/no-library/hexflash.exe
rm -rf "$build/with-stub" "$build/with-stub-no-reset-device" "$build/with-stub-no-dtr" "$build/no-library"
mkdir -p "$build/with-stub" "$build/with-stub-no-reset-device" "$build/with-stub-no-dtr" "$build/no-library"
cp "$build/hexflash.exe" "$build/hexflash-gang.exe" "$build/d2xx-stub/ftd2xx.dll" "$build/with-stub/"
cp "$build/hexflash.exe" "$build/d2xx-stub-no-reset-device/ftd2xx.dll" "$build/with-stub-no-reset-device/"
cp "$build/hexflash.exe" "$build/d2xx-stub-no-dtr/ftd2xx.dll" "$build/with-stub-no-dtr/"
cp "$build/hexflash.exe" "$lone_exe"

# A private prefix inside the build folder; nothing of the user's wine is touched.
wine_dir=$build/wine
mkdir -p "$wine_dir/prefix" "$wine_dir/home" "$wine_dir/tmp"
export WINEPREFIX=$wine_dir/prefix HOME=$wine_dir/home TMPDIR=$wine_dir/tmp
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY HEXFLASH_LINK HEXFLASH_D2XX_LIBRARY HEXFLASH_STUB_BOARDS HEXFLASH_STUB_DUMP
unset HEXFLASH_PORT HEXFLASH_PORTS HEXFLASH_SERIAL HEXFLASH_BAUD HEXFLASH_RESET HEXFLASH_RESET_AFTER
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Started up front with their output elsewhere: otherwise the captured output
# of the first case stays open until wine's background processes end.
if ! wineserver -p >/dev/null 2>&1 </dev/null || ! wineboot --init >/dev/null 2>&1 </dev/null; then
  echo "cannot start wine in $WINEPREFIX" >&2
  exit 1
fi

cases=$root/tests/d2xx
passed=0
failed=0
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }

while IFS='|' read -r name status library boards expected args; do
  name=$(trim "$name")
  case $name in ''|'#'*) continue ;; esac
  status=$(trim "$status"); library=$(trim "$library"); boards=$(trim "$boards")
  expected=$(trim "$expected"); args=$(trim "${args:-}")

  dir=$build/cases/$name
  rm -rf "$dir"
  mkdir -p "$dir/work" "$dir/blink"
  cp "$cases/small.hex" "$dir/work/small.hex"
  cp "$cases/small.hex" "$dir/blink/Ex.hex"
  case $library in
    stub) run_exe=$exe ;;
    stub-no-reset-device) run_exe=$no_reset_device_exe ;;
    stub-no-dtr) run_exe=$no_dtr_exe ;;
    *) run_exe=$lone_exe ;;
  esac
  [ "$library" = in-cwd ] && cp "$build/d2xx-stub/ftd2xx.dll" "$dir/work/"

  # Leading NAME=VALUE words are settings for the run, the rest its arguments.
  settings=() words=()
  for w in $args; do
    if [ ${#words[@]} -eq 0 ] && [[ $w == [A-Z]*=* ]]; then settings+=("$w"); else words+=("$w"); fi
  done
  got=0
  (cd "$dir/work" && env HEXFLASH_STUB_BOARDS="$boards" "${settings[@]}" timeout 120 wine "$run_exe" \
    "${words[@]}" </dev/null >"$dir/stdout" 2>"$dir/stderr") || got=$?
  tr -d '\r' <"$dir/stdout" >"$dir/output.txt"

  if [ "$got" = "$status" ] && cmp -s "$dir/output.txt" "$cases/expected/$expected"; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name: exit status $got, expected $status"
    diff -u "$cases/expected/$expected" "$dir/output.txt" | sed 's/^/    /' || true
    sed 's/^/    stderr: /' "$dir/stderr"
    failed=$((failed + 1))
  fi
done <"$cases/cases.txt"

# hexflash-gang.exe: slots are serial numbers, each hexflash.exe gets its
# own as HEXFLASH_SERIAL; the final table with the seconds and the run's id
# masked.
gang_case() {
  local name=$1 status=$2 boards=$3 expected=$4; shift 4
  local dir=$build/cases/$name got=0
  rm -rf "$dir"
  mkdir -p "$dir/work"
  cp "$cases/small.hex" "$dir/work/small.hex"
  (cd "$dir/work" && HEXFLASH_STUB_BOARDS=$boards timeout 120 wine "$exe" "$@" \
    </dev/null >"$dir/stdout" 2>"$dir/stderr") || got=$?
  tr -d '\r' <"$dir/stdout" | sed -n '/^$/,$p' | sed -E 's/ [0-9]+\.[0-9]{2}( |$)/ S\1/; s/ \(run [0-9TZ]+-[0-9a-f]+\)$/ (run R)/' \
    >"$dir/table.txt"
  if [ "$got" = "$status" ] && [ "$(cat "$dir/table.txt")" = "$(printf "$expected")" ]; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name: exit status $got, expected $status"
    printf "$expected\n" | diff -u - "$dir/table.txt" | sed 's/^/    /' || true
    tr -d '\r' <"$dir/stdout" | sed 's/^/    stdout: /'
    sed 's/^/    stderr: /' "$dir/stderr"
    failed=$((failed + 1))
  fi
}
exe=$build/with-stub/hexflash-gang.exe
gang_case gang-serials 1 'id=255,serial=SA;id=255,serial=SB;id=3,serial=SC' \
  '\nslot 1 SA PASS S\nslot 2 SB PASS S\nslot 3 SC FAIL S Error:Failed: There is no ID 255 device [d2xx:2: answered 0x00 to ID 255 (another board, or not a loader)]\ntotal 3 slots: 2 PASS, 1 FAIL, S s (run R)' \
  --out out --log runs.log p small.hex
gang_case gang-port-order 0 'id=255,serial=SA;id=255,serial=SB' \
  '\nslot 1 SB PASS S\nslot 2 SA PASS S\ntotal 2 slots: 2 PASS, 0 FAIL, S s (run R)' \
  --out out --port SB --port SA p small.hex
gang_case gang-usage 2 'id=255,serial=SA' '' --jobs 0 p small.hex
# Each slot resets its board into its loader with the gang's HEXFLASH_RESET.
HEXFLASH_RESET=dtr,10,-dtr gang_case gang-reset 0 'app,reset=dtr,serial=SA;app,reset=dtr,serial=SB' \
  '\nslot 1 SA PASS S\nslot 2 SB PASS S\ntotal 2 slots: 2 PASS, 0 FAIL, S s (run R)' \
  --out out p small.hex
gang_case gang-verify 1 'id=255,serial=SA,load=small.hex;id=255,serial=SB,load=small.hex,corrupt=5:0x1234' \
  '\nslot 1 SA PASS S\nslot 2 SB FAIL S Error:code miss match in address 0005 [slot 0x0005: the file has 0x0004, the board 0x1234; 1 of 300 slots differ]\ntotal 2 slots: 1 PASS, 1 FAIL, S s (run R)' \
  --out out --verify small.hex
# One adapter in two slots is a usage error before any slot starts.
gang_case gang-same-serial 2 'id=255,serial=SA' '' --port SA --port SA p small.hex
# Built without libpq: a database URI is refused before any slot, and says why.
gang_case gang-no-database 2 'id=255,serial=SA' '' --log postgresql://station@db.line/runs p small.hex
if ! grep -q 'built without PostgreSQL (libpq)' "$build/cases/gang-no-database/stderr"; then
  echo "FAIL gang-no-database: standard error does not say the build has no PostgreSQL"
  sed 's/^/    stderr: /' "$build/cases/gang-no-database/stderr"
  failed=$((failed + 1))
fi
# Each slot's run record is its own file, and --log gets a copy of each.
records=$build/cases/gang-serials/work/out
if [ "$(tr -d '\r' <"$records/slot-1.json" | grep -c '"status":1')" = 1 ] &&
  [ "$(tr -d '\r' <"$records/slot-3.json" | grep -c '"failed_stage":"select"')" = 1 ] &&
  [ "$(wc -l <"$build/cases/gang-serials/work/runs.log")" = 3 ]; then
  echo "PASS gang-records"
  passed=$((passed + 1))
else
  echo "FAIL gang-records: slot records or the --log copies are missing"
  ls -l "$records" | sed 's/^/    /'
  failed=$((failed + 1))
fi

# The serial backend on COM ports. hexflash-sim --serve (a Linux program,
# built here for the host) serves each board on a pseudo-terminal, which the
# prefix's dosdevices/comN maps as a COM port, as wine maps any tty. Each case
# of tests/e2e/com/cases.txt runs twice on a fresh simulator, the Linux
# hexflash on the ptys and then hexflash.exe on COM5, COM6, ...: the same
# exact standard output (the expected file's), status, standard error (ports
# put as PORT) and simulator summary.
host=$build/host
build_tools "$host"
cmake -S . -B "$host" "${build_tools[@]}" -DHEXFLASH_BUILD_TESTS=OFF -DHEXFLASH_BUILD_BENCH=OFF \
  -DHEXFLASH_BUILD_D2XX_STUB=OFF -DHEXFLASH_WERROR=ON >/dev/null
cmake --build "$host" -j "$(nproc)" --target hexflash hexflash-sim >/dev/null
com_exe=$build/hexflash.exe
com_cases=$root/tests/e2e/com
dosdevices=$WINEPREFIX/dosdevices
# The ports the cases use are the only ones the prefix lists; wine's own COM1
# (the host's ttyS0) would be greeted first and end every search in silence.
# The registry's list is what wine gives of the ports it maps; COM7 is also
# what an FTDI adapter's driver makes of it, for SetupAPI.
rm -f "$dosdevices"/com[0-9]*
wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /va /f >/dev/null 2>&1 || true
for n in 5 6 7 8; do
  wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "hexflash-sim$n" /t REG_SZ /d "COM$n" /f \
    >/dev/null 2>&1
done
wine reg import "$com_cases/ftdi-com7.reg" >/dev/null 2>&1

sim_pid=''
sim_ports=()
# start_sim DIR BOARDS [BAUD]: serves the boards, their ptys as COM5 on.
start_sim() {
  local dir=$1 boards=$2 baud=${3:-} opts=() b
  IFS=';' read -ra list <<<"$boards"
  for b in "${list[@]}"; do opts+=(--board "$b"); done
  [ -n "$baud" ] && opts+=(--baud "$baud")
  rm -f "$dir/sim.out" "$dir/sim.err"
  (cd "$dir/work" && exec "$host/hexflash-sim" "${opts[@]}" --serve >"$dir/sim.out" 2>"$dir/sim.err") &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^HEXFLASH_PORTS=' "$dir/sim.out" 2>/dev/null && break; sleep 0.05; done
  mapfile -t sim_ports < <(sed -n 's/^board [0-9]*: //p' "$dir/sim.out")
  local n=5 p
  for p in "${sim_ports[@]}"; do ln -sfn "$p" "$dosdevices/com$n"; n=$((n + 1)); done
}
# stop_sim DIR: ends the simulator; its summary, ports left out, in DIR/summary.
stop_sim() {
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -f "$dosdevices"/com[5-8]
  sed -E 's/ on [^:]+:/:/' "$1/sim.err" >"$1/summary"
}
# The ports in a text as PORT, or PORT1, PORT2... with several boards.
mask_ports() {
  local k=1 p sedargs=()
  for p in "$@"; do
    if [ $# -eq 1 ]; then sedargs+=(-e "s#$p#PORT#g" -e "s#COM5#PORT#g")
    else sedargs+=(-e "s#$p#PORT$k#g" -e "s#COM$((k + 4))#PORT$k#g"); fi
    k=$((k + 1))
  done
  tr -d '\r' | sed "${sedargs[@]}"
}
# The case's words with @PORT@ and @PORTS@ in the platform's spelling.
case_words() {
  local kind=$1 w list first
  shift
  for w in "$@"; do
    if [ "$kind" = linux ]; then list=$(IFS=:; echo "${sim_ports[*]}"); first=${sim_ports[0]}
    else list=$(seq -s ';' -f 'COM%g' 5 $((4 + ${#sim_ports[@]}))); first=COM5; fi
    w=${w//@PORTS@/$list}
    w=${w//@PORT@/$first}
    printf '%s\n' "$w"
  done
}
com_fail() {
  echo "FAIL $1: $2"
  failed=$((failed + 1))
}

while IFS='|' read -r name status boards expected stderr_want args; do
  name=$(trim "$name")
  case $name in ''|'#'*) continue ;; esac
  status=$(trim "$status"); boards=$(trim "$boards"); expected=$(trim "$expected")
  stderr_want=$(trim "$stderr_want"); args=$(trim "${args:-}")
  dir=$build/com-cases/$name
  problems=()
  for kind in linux wine; do
    rm -rf "$dir/$kind"
    mkdir -p "$dir/$kind/work"
    cp "$cases/small.hex" "$dir/$kind/work/small.hex"
    start_sim "$dir/$kind" "$boards"
    settings=() words=()
    mapfile -t all < <(case_words "$kind" $args)
    for w in "${all[@]}"; do
      if [ ${#words[@]} -eq 0 ] && [[ $w == [A-Z]*=* ]]; then settings+=("$w"); else words+=("$w"); fi
    done
    got=0
    if [ "$kind" = linux ]; then
      (cd "$dir/$kind/work" && env "${settings[@]}" timeout 120 "$host/hexflash" "${words[@]}" \
        </dev/null >"$dir/$kind/stdout" 2>"$dir/$kind/stderr") || got=$?
    else
      (cd "$dir/$kind/work" && env "${settings[@]}" timeout 120 wine "$com_exe" "${words[@]}" \
        </dev/null >"$dir/$kind/stdout" 2>"$dir/$kind/stderr") || got=$?
    fi
    echo "$got" >"$dir/$kind/status"
    stop_sim "$dir/$kind"
    mask_ports "${sim_ports[@]}" <"$dir/$kind/stderr" >"$dir/$kind/stderr.masked"
    tr -d '\r' <"$dir/$kind/stdout" >"$dir/$kind/output.txt"
    [ "$got" = "$status" ] || problems+=("$kind exit status $got, expected $status")
    cmp -s "$dir/$kind/output.txt" "$cases/expected/$expected" || problems+=("$kind output differs from $expected")
  done
  if [ "$stderr_want" = '=' ]; then
    cmp -s "$dir/linux/stderr.masked" "$dir/wine/stderr.masked" || problems+=("standard error differs from Linux's")
  elif [ "$(cat "$dir/wine/stderr.masked")" != "$stderr_want" ]; then
    problems+=("standard error is not the line expected")
  fi
  cmp -s "$dir/linux/summary" "$dir/wine/summary" || problems+=("the boards saw other commands than on Linux")
  if [ -f "$dir/linux/work/out.hex" ] && ! diff -q <(tr -d '\r' <"$dir/wine/work/out.hex") \
    "$dir/linux/work/out.hex" >/dev/null; then
    problems+=("out.hex differs from Linux's")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS com-$name"
    passed=$((passed + 1))
  else
    com_fail "com-$name" "$(printf '%s; ' "${problems[@]}")"
    for kind in linux wine; do
      diff -u "$cases/expected/$expected" "$dir/$kind/output.txt" | sed "s/^/    $kind: /" || true
      sed "s/^/    $kind stderr: /" "$dir/$kind/stderr.masked"
      sed "s/^/    $kind board: /" "$dir/$kind/summary"
    done
  fi
done <"$com_cases/cases.txt"

# com_case_dir NAME BOARDS BAUD: a fresh DIR=$build/com-cases/NAME with the
# cases' files in DIR/work, and a simulator serving BOARDS on COM ports.
com_case_dir() {
  dir=$build/com-cases/$1
  rm -rf "$dir"
  mkdir -p "$dir/work"
  cp "$cases/small.hex" "$dir/work/small.hex"
  cp "$root/examples/blink.hex" "$dir/work/blink.hex"
  start_sim "$dir" "$2" "$3"
}

# One wine run on the boards of a fresh simulator: com_run NAME BOARDS BAUD
# ARGS... leaves DIR=$build/com-cases/NAME with stdout (without '\r'),
# stderr, status and the summary.
com_run() {
  local name=$1 boards=$2 baud=$3
  shift 3
  com_case_dir "$name" "$boards" "$baud"
  local got=0
  (cd "$dir/work" && timeout 120 wine "$@" </dev/null >"$dir/stdout" 2>"$dir/stderr") || got=$?
  echo "$got" >"$dir/status"
  stop_sim "$dir"
  tr -d '\r' <"$dir/stdout" >"$dir/output.txt"
}
com_check() {
  local name=$1 status=$2 expected=$3
  if [ "$(cat "$dir/status")" = "$status" ] && cmp -s "$dir/output.txt" "$expected"; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    com_fail "$name" "exit status $(cat "$dir/status"), expected $status"
    diff -u "$expected" "$dir/output.txt" | sed 's/^/    /' || true
    sed 's/^/    stderr: /' "$dir/stderr"
    sed 's/^/    board: /' "$dir/summary"
  fi
}

# What the system knows of its COM ports: the registry's list, and for COM7
# its adapter's friendly name, VID:PID and serial number from SetupAPI.
# COM10 is only listed, never opened: it comes after COM8, not before COM5.
wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v hexflash-sim10 /t REG_SZ /d COM10 /f >/dev/null 2>&1
com_run com-list 'id=255;id=255;id=255;id=255' '' "$com_exe" --link serial --list
wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v hexflash-sim10 /f >/dev/null 2>&1
com_check com-list 0 "$com_cases/expected/list.txt"
# A port named in another spelling keeps it, with what the system knows of it.
com_run com-list-named 'id=255;id=255;id=255;id=255' '' "$com_exe" -P com7 --list
com_check com-list-named 0 "$com_cases/expected/list-named.txt"
# The adapter by its serial number: COM7, though COM5's board would refuse.
com_run com-by-serial 'nak=1;id=255;id=255;id=255' '' "$com_exe" --link serial --serial A10K2XYZ p small.hex
com_check com-by-serial 1 "$cases/expected/program.txt"
# Nothing named: every COM port in order until one answers.
com_run com-every-port 'id=1;id=2;id=255;id=4' '' "$com_exe" --link serial p small.hex
com_check com-every-port 1 "$cases/expected/program.txt"

# A stop while the tool waits for the greeting's answer (a silent board
# waits 5 s): it ends the wait at once and lets go of the port, which a run
# at once after it gets. Ctrl-C under wine is SIGINT to the process.
# com_stop NAME BOARDS BAUD WAIT_FOR DELAY_MS ARGS...: the output, the time
# from the signal to the end (ms) in $dir/stop_ms, and the next run on the
# same boards (small.hex) in $dir/next.
com_stop() {
  local name=$1 boards=$2 baud=$3 wanted=$4 delay=$5
  shift 5
  com_case_dir "$name" "$boards" "$baud"
  (cd "$dir/work" && exec wine "$@" </dev/null >"$dir/stdout" 2>"$dir/stderr") &
  local tool=$! got=0 k
  for k in $(seq 400); do tr -d '\r' <"$dir/stdout" | grep -qF "$wanted" && break; sleep 0.05; done
  sleep "$(printf '0.%03d' "$delay")"
  local t0
  t0=$(date +%s%N)
  kill -INT "$tool"
  wait "$tool" || got=$?
  echo $((($(date +%s%N) - t0) / 1000000)) >"$dir/stop_ms"
  echo "$got" >"$dir/status"
  tr -d '\r' <"$dir/stdout" >"$dir/output.txt"
  got=0
  (cd "$dir/work" && timeout 120 wine "$com_exe" -P COM5 ${baud:+-b $baud} p small.hex </dev/null \
    >"$dir/next.stdout" 2>"$dir/next.stderr") || got=$?
  echo "$got" >"$dir/next.status"
  stop_sim "$dir"
}
opened_small="hexflash $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt") - program a target board through its resident loader
Open target file small.hex OK! 
Read hex file small.hex OK"
com_stop com-stop-greeting silent '' 'Open target device:ID 255 ' 500 "$com_exe" -P COM5 p small.hex
# The silent board still holds the port's next run back: only the release matters here.
if [ "$(cat "$dir/output.txt")" = "$opened_small
Open target device:ID 255 Error:interrupted" ] && [ "$(cat "$dir/status")" = 0 ] &&
  [ "$(cat "$dir/stop_ms")" -lt 2000 ] && ! grep -q 'in use' "$dir/next.stderr"; then
  echo "PASS com-stop-greeting (ended $(cat "$dir/stop_ms") ms after the signal)"
  passed=$((passed + 1))
else
  com_fail com-stop-greeting "status $(cat "$dir/status"), ended $(cat "$dir/stop_ms") ms after the signal"
  sed 's/^/    /' "$dir/output.txt" "$dir/stderr" "$dir/next.stderr"
fi
# A stop while rows are written at 9600 baud: the row in progress is
# finished, then the run ends as on Linux, and the next run programs the board.
com_stop com-stop-write id=255 9600 'Erasing program memory ********* OK' 100 \
  "$com_exe" -P COM5 -b 9600 p blink.hex
tail=$(sed -n 's/^Writing new program \**//p' "$dir/output.txt")
if [ "$tail" = "Error: interrupted" ] && [ "$(cat "$dir/status")" = 0 ] &&
  [ "$(cat "$dir/next.status")" = 1 ] &&
  cmp -s <(tr -d '\r' <"$dir/next.stdout") "$cases/expected/program.txt"; then
  echo "PASS com-stop-write"
  passed=$((passed + 1))
else
  com_fail com-stop-write "status $(cat "$dir/status"), the next run's $(cat "$dir/next.status")"
  sed 's/^/    /' "$dir/output.txt" "$dir/stderr"
  tr -d '\r' <"$dir/next.stdout" | sed 's/^/    next: /'
  sed 's/^/    next: /' "$dir/next.stderr"
fi

# A port another run holds: the second run waits a few seconds for it, then
# fails the open with its cause, as on Linux; the first is not disturbed.
dir=$build/com-cases/com-held
rm -rf "$dir"
mkdir -p "$dir/work"
cp "$cases/small.hex" "$dir/work/small.hex"
cp "$root/examples/blink.hex" "$dir/work/blink.hex"
start_sim "$dir" id=255 4800
(cd "$dir/work" && exec wine "$com_exe" -P COM5 -b 4800 p blink.hex </dev/null >"$dir/first.stdout" \
  2>"$dir/first.stderr") &
first=$!
for k in $(seq 400); do tr -d '\r' <"$dir/first.stdout" | grep -q '^OK$' && break; sleep 0.05; done
got=0
(cd "$dir/work" && timeout 120 wine "$com_exe" -P COM5 -b 4800 p small.hex </dev/null >"$dir/stdout" \
  2>"$dir/stderr") || got=$?
first_got=0
wait "$first" || first_got=$?
stop_sim "$dir"
if [ "$got" = 0 ] && cmp -s <(tr -d '\r' <"$dir/stdout") "$cases/expected/open-failed.txt" &&
  [ "$(tr -d '\r' <"$dir/stderr")" = "hexflash: COM5: in use by another program" ] &&
  [ "$first_got" = 1 ]; then
  echo "PASS com-held"
  passed=$((passed + 1))
else
  com_fail com-held "exit status $got, the holder's $first_got"
  tr -d '\r' <"$dir/stdout" | diff -u "$cases/expected/open-failed.txt" - | sed 's/^/    /' || true
  sed 's/^/    stderr: /' "$dir/stderr"
  tr -d '\r' <"$dir/first.stdout" | sed 's/^/    holder: /'
  sed 's/^/    holder: /' "$dir/first.stderr"
fi

# A port held for a moment only: the second run, started while the first
# still waits for a silent board, waits too and takes the port once the
# first, told to stop, lets go; it never calls the port busy.
dir=$build/com-cases/com-held-briefly
rm -rf "$dir"
mkdir -p "$dir/work"
cp "$cases/small.hex" "$dir/work/small.hex"
start_sim "$dir" silent
(cd "$dir/work" && exec wine "$com_exe" -P COM5 p small.hex </dev/null >"$dir/first.stdout" \
  2>"$dir/first.stderr") &
first=$!
for k in $(seq 400); do tr -d '\r' <"$dir/first.stdout" | grep -qF 'Open target device:ID 255 ' && break; sleep 0.05; done
(cd "$dir/work" && exec timeout 120 wine "$com_exe" -P COM5 p small.hex </dev/null >"$dir/stdout" \
  2>"$dir/stderr") &
second=$!
sleep 1.5
kill -INT "$first"
first_got=0
wait "$first" || first_got=$?
got=0
wait "$second" || got=$?
stop_sim "$dir"
if [ "$got" = 0 ] && cmp -s <(tr -d '\r' <"$dir/stdout") "$cases/expected/time-out.txt" &&
  ! grep -q 'in use' "$dir/stderr" && [ "$first_got" = 0 ]; then
  echo "PASS com-held-briefly"
  passed=$((passed + 1))
else
  com_fail com-held-briefly "exit status $got, the holder's $first_got"
  tr -d '\r' <"$dir/stdout" | sed 's/^/    /'
  sed 's/^/    stderr: /' "$dir/stderr"
fi

# The fastest rate the COM backend takes goes on to the port; one past it
# is refused before any port is opened.
com_run com-fastest-rate id=255 '' "$com_exe" -b 12000000 -P COM9 p small.hex
com_check com-fastest-rate 0 "$cases/expected/open-failed.txt"
com_run com-past-fastest-rate id=255 '' "$com_exe" -b 12000001 -P COM9 p small.hex
com_check com-past-fastest-rate 0 "$com_cases/expected/rate-refused.txt"

# hexflash-gang.exe with four COM ports as slots, named and found.
gang_com() {
  local name=$1
  shift
  com_run "$name" 'id=255;id=255;id=255;id=255' '' "$@"
  sed -n '/^$/,$p' "$dir/output.txt" |
    sed -E 's/ [0-9]+\.[0-9]{2}( |$)/ S\1/; s/ \(run [0-9TZ]+-[0-9a-f]+\)$/ (run R)/' >"$dir/table.txt"
  local want='
slot 1 COM5 PASS S
slot 2 COM6 PASS S
slot 3 COM7 PASS S
slot 4 COM8 PASS S
total 4 slots: 4 PASS, 0 FAIL, S s (run R)'
  if [ "$(cat "$dir/status")" = 0 ] && [ "$(cat "$dir/table.txt")" = "$want" ] &&
    [ "$(grep -c 'run command: yes' "$dir/summary")" = 4 ]; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    com_fail "$name" "exit status $(cat "$dir/status")"
    printf '%s\n' "$want" | diff -u - "$dir/table.txt" | sed 's/^/    /' || true
    sed 's/^/    stdout: /' "$dir/output.txt"
    sed 's/^/    stderr: /' "$dir/stderr"
    sed 's/^/    board: /' "$dir/summary"
  fi
}
gang_com gang-com-ports "$build/hexflash-gang.exe" --out out --port COM5 --port COM6 --port COM7 \
  --port COM8 p small.hex
HEXFLASH_LINK=serial gang_com gang-com-found "$build/hexflash-gang.exe" --out out p small.hex

# The zip: built from the install rules, listed, then run from where it unpacks.
rm -f "$build"/hexflash-*-win64.zip
if ! (cd "$build" && cpack -G ZIP >cpack.log 2>&1); then
  echo "FAIL zip: cpack failed"
  sed 's/^/    /' "$build/cpack.log"
  failed=$((failed + 1))
else
  version=$(sed -n 's/^CPACK_PACKAGE_VERSION:STRING=//p; s/^CMAKE_PROJECT_VERSION:STATIC=//p' \
    "$build/CMakeCache.txt" | head -n 1)
  zip=$build/hexflash-$version-win64.zip
  top=hexflash-$version-win64
  listing=$build/zip-contents.txt
  unzip -Z1 "$zip" >"$listing" 2>&1 || true
  echo "zip: $zip, $(stat -c %s "$zip" 2>/dev/null || echo 0) bytes:" $(cat "$listing")
  problems=()
  for f in hexflash.exe README.md hexflash.txt LICENSE.txt; do
    grep -qx "$top/$f" "$listing" || problems+=("no $f")
  done
  grep -qi 'ftd2xx' "$listing" && problems+=("holds the stand-in ftd2xx.dll")
  unzipped=$build/zip-unpacked
  rm -rf "$unzipped"
  mkdir -p "$unzipped"
  unzip -q "$zip" -d "$unzipped" || problems+=("does not unpack")
  if [ -f "$unzipped/$top/LICENSE.txt" ] && ! cmp -s "$root/LICENSE" "$unzipped/$top/LICENSE.txt"; then
    problems+=("its LICENSE.txt is not the licence")
  fi
  if [ -f "$unzipped/$top/README.md" ] &&
     ! named=$("$root/scripts/source_paths_named.sh" "$root" "$unzipped/$top/README.md"); then
    problems+=("its README names places of the source tree: $named")
  fi
  got=0
  (cd "$unzipped/$top" && timeout 120 wine ./hexflash.exe --version </dev/null >"$build/zip-version.txt" 2>&1) ||
    got=$?
  banner="hexflash $version - program a target board through its resident loader"
  if [ "$got" -ne 0 ] || [ "$(tr -d '\r' <"$build/zip-version.txt")" != "$banner" ]; then
    problems+=("its hexflash.exe --version gave status $got: $(cat "$build/zip-version.txt")")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS zip"
    passed=$((passed + 1))
  else
    echo "FAIL zip: $(printf '%s; ' "${problems[@]}")"
    failed=$((failed + 1))
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
