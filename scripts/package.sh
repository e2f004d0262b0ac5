#!/usr/bin/env bash
# Builds the Debian package build-package/hexflash_VERSION_ARCH.deb: Debian's
# compiler and hardening flags, the C++ runtime linked dynamically (so the
# package depends on libstdc++6 like any other), no tests or benchmarks.
# Installs what is missing (Debian, as root). The package's path is the last
# line of standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh dpkg-dev
build=${HEXFLASH_PACKAGE_DIR:-build-package}
# Every hardening feature Debian has (bindnow too).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# shellcheck source=scripts/build_tools.sh
source scripts/build_tools.sh
build_tools "$build"
# Build type None: the flags are Debian's alone.
cmake -S . -B "$build" "${build_tools[@]}" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DHEXFLASH_BUILD_TESTS=OFF -DHEXFLASH_BUILD_BENCH=OFF -DHEXFLASH_STATIC_RUNTIME=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi

debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "cpack made no single .deb in $build" >&2
  exit 1
fi
echo "${debs[0]}"
