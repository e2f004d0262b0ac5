#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then the
# same tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then builds and checks the Debian package. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc)
# Most test cases wait on a serial time-out or a child process rather than
# the CPU, so ctest runs eight a core (at most 32: the waits, not the cores,
# are then the limit).
test_jobs=$((jobs * 8 < 32 ? jobs * 8 : 32))
test_jobs=${HEXFLASH_TEST_JOBS:-$test_jobs}

# shellcheck source=scripts/build_tools.sh
source scripts/build_tools.sh

run_suite() {
  local dir=$1; shift
  build_tools "$dir"
  cmake -S . -B "$dir" "${build_tools[@]}" -DHEXFLASH_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$test_jobs" --timeout 300)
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
