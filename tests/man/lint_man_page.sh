#!/usr/bin/env bash
# One configured man page: groff (its own device and a terminal) and man-db
# report no warning, and the title line names the version.
#   lint_man_page.sh GROFF MAN PAGE VERSION
set -uo pipefail
groff=$1 man=$2 page=$3 version=$4
failed=0

check() {
  local what=$1; shift
  local err status=0
  err=$("$@" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 0 ] || [ -n "$err" ]; then
    echo "FAIL $what (status $status):"
    printf '%s\n' "$err" | sed 's/^/    /'
    failed=1
  fi
}
check "groff -man -ww -z" "$groff" -man -ww -z "$page"
check "groff -man -ww -z -Tutf8" "$groff" -man -ww -z -Tutf8 "$page"
check "man --warnings -l" env LC_ALL=C.UTF-8 MANWIDTH=80 "$man" --warnings -l "$page"

if ! grep -q "^\.TH .*\"hexflash $version\"" "$page"; then
  echo "FAIL the .TH line does not name hexflash $version:"
  grep '^\.TH' "$page" | sed 's/^/    /'
  failed=1
fi
[ "$failed" -eq 0 ] && echo "$page: no warnings, version $version"
exit "$failed"
