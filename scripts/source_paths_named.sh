#!/usr/bin/env bash
# Prints each line of an installed text that names a place of the source
# tree (scripts/demo.sh, build/hexflash, man/hexflash.1, CONTRIBUTING.md...),
# which its reader does not have; exit status 1 when there is one. A path
# under an installed folder (/usr/share/doc/hexflash/examples/) is fine.
#   source_paths_named.sh SOURCE_DIR FILE
set -euo pipefail
src=$1 file=$2
# The source tree's top-level folders and files, and the build folders.
names=$(cd "$src" && ls -Ap | grep -vx 'README\.md\|LICENSE\|\..*')
names=$(printf '%s\nbuild/\nbuild-[a-z-]*/\n' "$names")
pattern=$(sed 's/\./\\./g' <<<"$names" | paste -sd '|')
if grep -nE "(^|[^[:alnum:]/._-])($pattern)" "$file"; then
  exit 1
fi
exit 0
