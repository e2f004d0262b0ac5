#!/usr/bin/env bash
# Compiles a one-line file including the first header of each folder with a
# layer library's include path: the folders it SEES must compile, the ones it
# REFUSES must fail for want of the header (not for any other reason).
#   layer_includes.sh CXX SOURCE_DIR "DIR;DIR..." "SEES..." "REFUSES..."
set -uo pipefail
cxx=$1 src=$2
IFS=';' read -r -a dirs <<<"$3"
IFS=';' read -r -a sees <<<"$4"
IFS=';' read -r -a refuses <<<"${5:-}"
flags=()
for d in "${dirs[@]}"; do flags+=("-I$d"); done
failed=0

first_header() { (cd "$src" && ls "$1"/*.h | head -n 1); }
compile() { printf '#include "%s"\n' "$1" | "$cxx" -std=c++17 -fsyntax-only -x c++ "${flags[@]}" - 2>&1; }

for folder in "${sees[@]}"; do
  header=$(first_header "$folder")
  if ! out=$(compile "$header"); then
    echo "FAIL $header does not compile:"
    echo "$out" | head -n 5
    failed=1
  fi
done
for folder in "${refuses[@]}"; do
  header=$(first_header "$folder")
  if out=$(compile "$header"); then
    echo "FAIL $header compiles: the layer sees a folder above it"
    failed=1
  elif ! grep -q "$header: No such file" <<<"$out"; then
    echo "FAIL $header fails for another reason:"
    echo "$out" | head -n 5
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "sees: ${sees[*]}; refuses: ${refuses[*]:-nothing}"
exit "$failed"
