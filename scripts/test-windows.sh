#!/usr/bin/env bash
# Cross-builds hexflash.exe and the stub ftd2xx.dll (simulated boards behind
# the D2XX calls) for 64-bit Windows, then runs the cases of
# tests/d2xx/cases.txt under wine in a private prefix, comparing exact output
# (without the '\r' of Windows text mode) and exit status. Then makes the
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
