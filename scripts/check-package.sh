#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as a user
# would get it: lintian reports no error (its other tags are printed), the
# files are where they belong, the README speaks of installed places and the
# copyright file of the licence, and the unpacked hexflash programs the
# unpacked hexflash-sim's board with the packaged examples/blink.hex, exact
# output and status 1, and the installed bash completion loads and completes
# `hexflash --po` to --port. Installs what is missing (Debian, as root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh lintian dpkg-dev
deb=$(scripts/package.sh | tail -n 1)
echo "package: $deb, $(stat -c %s "$deb") bytes"

echo "== lintian"
lint_log=$(dirname "$deb")/lintian.log
lint_status=0
lintian --display-level '>=pedantic' --fail-on error "$deb" >"$lint_log" 2>&1 ||
  lint_status=$?
# CI runs as root, which lintian only remarks on.
grep -v '^running with root privileges' "$lint_log" || true
if [ "$lint_status" -ne 0 ]; then
  echo "FAIL lintian reports errors (status $lint_status)" >&2
  exit 1
fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
failed=0
for f in usr/bin/hexflash usr/bin/hexflash-sim usr/bin/hexflash-gang \
         usr/lib/udev/rules.d/60-hexflash.rules \
         usr/share/man/man1/hexflash.1.gz usr/share/man/man1/hexflash-sim.1.gz \
         usr/share/man/man1/hexflash-gang.1.gz \
         usr/share/doc/hexflash/README.md usr/share/doc/hexflash/copyright \
         usr/share/doc/hexflash/examples/blink.hex \
         usr/share/bash-completion/completions/hexflash \
         usr/share/bash-completion/completions/hexflash-sim \
         usr/share/bash-completion/completions/hexflash-gang; do
  if [ ! -e "$unpacked/$f" ]; then
    echo "FAIL the package has no /$f" >&2
    failed=1
  fi
done
# The installed README is read where the package put things: no scripts/,
# build/ or man/ of a source tree its reader does not have.
readme=$unpacked/usr/share/doc/hexflash/README.md
if [ -e "$readme" ] && ! named=$(scripts/source_paths_named.sh "$root" "$readme"); then
  echo "FAIL the installed README names places of the source tree:" >&2
  sed 's/^/    /' <<<"$named" >&2
  failed=1
fi
if ! grep -qx 'License: MIT' "$unpacked/usr/share/doc/hexflash/copyright"; then
  echo "FAIL the copyright file names no MIT licence" >&2
  failed=1
fi
if dpkg-deb -c "$deb" | grep -q 'ftd2xx'; then
  echo "FAIL the package holds the D2XX stand-in" >&2
  failed=1
fi

echo "== the unpacked hexflash against the unpacked hexflash-sim"
out=$unpacked/run.out
err=$unpacked/run.err
status=0
# The run gets no HEXFLASH_ setting of the caller's: only the simulator's ports.
(cd "$unpacked/usr/share/doc/hexflash" &&
  env $(env | sed -n 's/^\(HEXFLASH_[A-Za-z0-9_]*\)=.*/-u \1/p') \
    "$unpacked/usr/bin/hexflash-sim" --board id=255 -- \
    "$unpacked/usr/bin/hexflash" p examples/blink.hex >"$out" 2>"$err" </dev/null) || status=$?
if [ "$status" -ne 1 ] || ! cmp -s "$root/tests/package/blink-run.txt" "$out"; then
  echo "FAIL whole run: status $status (1 expected)" >&2
  diff -u "$root/tests/package/blink-run.txt" "$out" >&2 || true
  sed 's/^/    stderr: /' "$err" >&2
  failed=1
elif ! grep -q '18 blocks erased, 9 rows written, 9 rows read, run command: yes, stray bytes: 0$' "$err"; then
  echo "FAIL the board's summary is not that of a whole run:" >&2
  cat "$err" >&2
  failed=1
else
  echo "whole run: exact output, status 1"
fi
echo "== the installed bash completion"
# Loaded as bash-completion loads it, completing against the unpacked hexflash.
if ! tests/package/completion_check.sh "$unpacked/usr/share/bash-completion/completions/hexflash" \
     "$unpacked/usr/bin"; then
  failed=1
fi
echo "== a packager's configure without GoogleTest and Google Benchmark"
# The package's own build folder configured again as on a machine without
# them: the packages hidden from find_package, the options back to their
# defaults. Its compiler flags are the package's, so the build that follows
# compiles only what such a configure adds, and must still hold the tool.
build=$(dirname "$deb")
hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
defaults=(-UHEXFLASH_BUILD_TESTS -UHEXFLASH_BUILD_BENCH -UHEXFLASH_BUILD_D2XX_STUB)
if ! cmake -S . -B "$build" "${hide[@]}" "${defaults[@]}" >"$unpacked/configure.log" 2>&1; then
  echo "FAIL the configure failed:" >&2
  cat "$unpacked/configure.log" >&2
  failed=1
elif ! grep -q 'hexflash: tests OFF by default (GTest not found)' "$unpacked/configure.log" ||
     ! grep -q 'hexflash: benchmarks OFF by default (benchmark not found)' "$unpacked/configure.log"; then
  echo "FAIL the configure does not say the tests and benchmarks are off:" >&2
  grep 'hexflash:' "$unpacked/configure.log" >&2 || true
  failed=1
elif ! cmake --build "$build" -j "$(nproc)" >"$unpacked/build.log" 2>&1 || [ ! -x "$build/hexflash" ]; then
  echo "FAIL the build made no hexflash:" >&2
  tail -n 20 "$unpacked/build.log" >&2
  failed=1
else
  echo "configure and build without them: the tool, tests and benchmarks off"
fi
# Asked for by name, a missing GoogleTest is an error, not a build without tests.
plain=$root/build-no-test-packages
rm -rf "$plain"
if cmake -S . -B "$plain" "${hide[@]}" -DHEXFLASH_BUILD_TESTS=ON >"$unpacked/configure.log" 2>&1 ||
   ! grep -q 'find_package for module GTest called with REQUIRED' "$unpacked/configure.log"; then
  echo "FAIL -DHEXFLASH_BUILD_TESTS=ON without GoogleTest did not fail on GTest:" >&2
  grep -v '^--' "$unpacked/configure.log" >&2
  failed=1
else
  echo "-DHEXFLASH_BUILD_TESTS=ON without GoogleTest: the configure fails"
fi
rm -rf "$plain"

[ "$failed" -eq 0 ] && echo "package checks passed"
exit "$failed"
