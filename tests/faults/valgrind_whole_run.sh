#!/usr/bin/env bash
# A whole successful run with hexflash under memcheck inside hexflash-sim:
# passes when hexflash reports success (status 1) and memcheck found no
# error and no definite or indirect leak (those give status 99).
#   valgrind_whole_run.sh VALGRIND HEXFLASH_SIM HEXFLASH FILE
set -uo pipefail
valgrind=$1 sim=$2 tool=$3 file=$4

env -u HEXFLASH_PORTS HEXFLASH_LINK=serial "$sim" -- \
  "$valgrind" --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
  "$tool" p "$file"
status=$?
case $status in
  1) echo "whole run clean under memcheck"; exit 0 ;;
  99) echo "memcheck reported errors or leaks (see above)" >&2 ;;
  *) echo "the run did not succeed: status $status (1 means success)" >&2 ;;
esac
exit 1
