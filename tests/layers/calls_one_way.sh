#!/usr/bin/env bash
# Within each library, the files call one way: no file calls a function of a
# file that (directly or round others) calls back into it. The calls are read
# from the objects themselves: a file calls another when it needs a symbol
# the other defines (inline and template code, defined in every user, does
# not count).
#   calls_one_way.sh NM LIBRARY.a...
set -uo pipefail
nm=$1
shift
failed=0
for lib in "$@"; do
  if ! symbols=$("$nm" -g -P -A "$lib" 2>&1) || [ -z "$symbols" ]; then
    echo "FAIL $nm read no symbols from $lib: $symbols"
    failed=1
    continue
  fi
  # "LIB[FILE.o]: SYMBOL TYPE ..." -> the groups of files that call round a cycle.
  cycles=$(awk '
    { file = $1; sub(/^.*\[/, "", file); sub(/\.o\]:$/, "", file); sym = $2; type = $3 }
    type ~ /^[TDBR]$/ { home[sym] = file }
    type == "U" { wants[file, sym] = 1 }
    END {
      for (k in wants) {
        split(k, f, SUBSEP)
        if ((f[2] in home) && home[f[2]] != f[1]) { calls[f[1], home[f[2]]] = 1; node[f[1]] = 1; node[home[f[2]]] = 1 }
      }
      for (m in node) for (a in node) if ((a, m) in calls) for (b in node) if ((m, b) in calls) calls[a, b] = 1
      for (a in node) if (!(a in shown) && ((a, a) in calls)) {
        group = a
        for (b in node) if (b != a && ((a, b) in calls) && ((b, a) in calls)) { group = group " " b; shown[b] = 1 }
        print group
      }
    }' <<<"$symbols")
  if [ -n "$cycles" ]; then
    echo "FAIL $(basename "$lib"): these files call each other round a cycle:"
    sed 's/^/    /' <<<"$cycles"
    failed=1
  fi
done
exit "$failed"
