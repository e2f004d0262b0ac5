#!/usr/bin/env bash
# Builds the hex reader's library (hexflash_image, with the base below it)
# into BUILD_DIR with the compiler and flags given, and prints what a program
# of its own needs to compile and link against it: the library's include
# root and its static libraries, in link order.
# Usage: scripts/reader_library.sh BUILD_DIR CXX [CXXFLAGS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1 cxx=$2 flags=${3:-}

cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  -DHEXFLASH_BUILD_TESTS=OFF -DHEXFLASH_BUILD_BENCH=OFF -DHEXFLASH_BUILD_D2XX_STUB=OFF >/dev/null
cmake --build "$dir" --target hexflash_image -j 8 >/dev/null
echo "-I$dir/layers/hexflash_image $dir/libhexflash_image.a $dir/libhexflash_base.a"
