#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then the
# same tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then builds and checks the Debian package. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DHEXFLASH_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# Asked for by name, so a missing GoogleTest or Google Benchmark fails the
# configure instead of building no tests.
run_suite build -DHEXFLASH_BUILD_TESTS=ON -DHEXFLASH_BUILD_BENCH=ON
if [ "${HEXFLASH_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== again under AddressSanitizer and UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_suite build-sanitize -DHEXFLASH_SANITIZE=ON -DHEXFLASH_BUILD_TESTS=ON -DHEXFLASH_BUILD_BENCH=OFF
fi
echo "== the Debian package"
scripts/check-package.sh
