#!/usr/bin/env bash
# Every HEXFLASH_ variable named in a string of the programs' sources appears
# in a man page and, but for the test stand-in's, in the README's list of
# variables (its environment section), and each one of the tool's own
# (driver, image, link, loader) also in hexflash --help. Each row of the
# settings table (printed by SETTINGS_TABLE) is in hexflash --help, in
# hexflash(1)'s ENVIRONMENT, and its flags in --help and hexflash(1) beside
# the variable and in the bash completion's flags.
#   environment_documented.sh SOURCE_DIR MAN_DIR HEXFLASH SETTINGS_TABLE
set -uo pipefail
src=$1 man_dir=$2 tool=$3 table=$4
failed=0

names_in() {
  local dirs=()
  for d in "$@"; do [ -d "$src/$d" ] && dirs+=("$src/$d"); done
  grep -rhoE '"HEXFLASH_[A-Z0-9_]+' --include='*.cpp' --include='*.h' "${dirs[@]}" |
    tr -d '"' | sort -u
}

all=$(names_in driver image link loader sim gang)
# The README is for users: the test build's D2XX stand-in, which is never
# installed, has its variables in hexflash-sim(1) and docs/testing.md only.
stand_in=$(names_in sim/d2xx_stub)
tool_names=$(names_in driver image link loader)
if [ -z "$tool_names" ]; then
  echo "FAIL found no HEXFLASH_ variable in the tool's sources under $src"
  exit 1
fi

readme_list=$(sed -n '/^<!-- section: environment -->$/,/^<!-- end: environment -->$/p' "$src/README.md")
if [ -z "$readme_list" ]; then
  echo "FAIL README.md has no environment section (<!-- section: environment --> ... <!-- end: environment -->)"
  failed=1
fi

help_status=0
help=$("$tool" --help) || help_status=$?
if [ "$help_status" -ne 0 ]; then
  echo "FAIL hexflash --help exited with $help_status"
  failed=1
fi

for name in $all; do
  if ! grep -qw -- "$name" "$man_dir"/*.1; then
    echo "FAIL $name is in no man page"
    failed=1
  fi
  if ! grep -qxF -- "$name" <<<"$stand_in" && ! grep -qw -- "$name" <<<"$readme_list"; then
    echo "FAIL $name is not in README.md's list of variables"
    failed=1
  fi
done
for name in $tool_names; do
  if ! grep -qw -- "$name" <<<"$help"; then
    echo "FAIL $name is not in hexflash --help"
    failed=1
  fi
done
rows=$("$table") || { echo "FAIL $table exited with $?"; exit 1; }
page="$man_dir/hexflash.1"
environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH [^E]/p' "$page")
completion=$(sed -n '/^_hexflash() {$/,/^}$/p' "$src/packaging/bash-completion/hexflash")
flag_words=$(grep -m1 "local flags=" <<<"$completion" | sed "s/.*=\$'//; s/'\$//" | sed 's/\\n/\n/g')
if [ -z "$completion" ] || [ -z "$flag_words" ]; then
  echo "FAIL the bash completion has no _hexflash function with its list of flags"
  failed=1
fi
while read -r variable short long takes; do
  if ! grep -qE "^\.BR? $variable( |\$)" <<<"$environment"; then
    echo "FAIL $variable has no entry in hexflash(1)'s ENVIRONMENT"
    failed=1
  fi
  if ! grep -qw -- "$variable" <<<"$help"; then
    echo "FAIL $variable (settings table) is not in hexflash --help"
    failed=1
  fi
  for flag in $short $long; do
    [ "$flag" = "-" ] && continue
    if ! grep -F -- "$flag" <<<"$help" | grep -qw -- "$variable"; then
      echo "FAIL $flag is not in hexflash --help on the line of $variable"
      failed=1
    fi
    # The page writes each dash as \-; the variable follows on the next line.
    if ! grep -A1 -F -- "${flag//-/\\-}" "$page" | grep -qw -- "$variable"; then
      echo "FAIL $flag is not in hexflash(1) beside $variable"
      failed=1
    fi
    if ! grep -qxE -- "$flag(=.*)?" <<<"$flag_words"; then
      echo "FAIL $flag is not among the bash completion's flags"
      failed=1
    fi
  done
  # The completion steps over a flag and its value to find the mode.
  if [ "$long" != "-" ] && [ "$takes" = yes ] && ! grep -qF -- "$long=*" <<<"$completion"; then
    echo "FAIL the bash completion does not step over $long=VALUE"
    failed=1
  fi
done <<<"$rows"
[ "$failed" -eq 0 ] && echo "documented:" $all
exit "$failed"
