#!/usr/bin/env bash
# Loads a bash completion script for hexflash as bash-completion would and
# checks what it completes: flags, operations, a flag's values, the ports of
# `hexflash --list` for --port, files for FILE, the other two programs.
#   completion_check.sh COMPLETION_FILE BIN_DIR
# BIN_DIR holds the hexflash whose --list gives the ports.
set -uo pipefail
script=$(realpath "$1") bin=$(cd "$2" && pwd)
failed=0

if ! out=$(bash -c "source '$script'" 2>&1) || [ -n "$out" ]; then
  echo "FAIL $script does not load quietly in bash: $out"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/fw.hex" "$work/fw.txt"

# complete LINE EXPECTED [PORTS]: the words offered for the last word of
# LINE (a trailing space starts a new word), sorted, on one line, with
# PORTS the ports `hexflash --list` shows (default /dev/ttyA:/dev/ttyB).
complete_line() {
  local line=$1 expected=$2 ports=${3:-/dev/ttyA:/dev/ttyB} got
  got=$(cd "$work" && PATH="$bin:$PATH" HEXFLASH_LINK=serial HEXFLASH_PORTS=$ports \
    bash -c '
    source "$1"
    read -r -a COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2
    COMP_POINT=${#2}
    registered=$(complete -p "${COMP_WORDS[0]}")
    fn=${registered#*-F }
    fn=${fn%% *}
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"
  ' _ "$script" "$line" 2>&1)
  if [ "$got" != "$expected" ]; then
    echo "FAIL '$line' completes to '$got', not '$expected'"
    failed=1
  fi
}

complete_line "hexflash --po" "--port"
complete_line "hexflash -P " "/dev/ttyA /dev/ttyB"
complete_line "hexflash --port /dev/ttyA --ver" "--verbose --verify --version"
complete_line "hexflash --link " "d2xx serial"
complete_line "hexflash -b 9600 --st" "--start --status=posix --strict"
complete_line "hexflash --res" "--reset --reset-after"
complete_line "hexflash --reset dtr,10,-dtr --number 0x100:7 p fw.h" "fw.hex"
complete_line "hexflash p fw." "fw.hex fw.txt"
complete_line "hexflash -q --check fw.h" "fw.hex"
# After the mode the words are positional: no flags there.
complete_line "hexflash p fw.hex --po" ""
complete_line "hexflash-gang --j" "--jobs"
complete_line "hexflash-gang --rep" "--repeat --report"
complete_line "hexflash-gang --report --si" "--since"
complete_line "hexflash-gang --report --since 2026-12-18 --html fw.t" "fw.txt"
complete_line "hexflash-gang --report fw.hex fw." "fw.hex fw.txt"
complete_line "hexflash-gang --repeat --numbers 0x100:n --jobs 4 p fw.h" "fw.hex"
complete_line "hexflash-gang --port " "/dev/ttyA /dev/ttyB"
complete_line "hexflash-gang --jobs 4 --verify fw.h" "fw.hex"
complete_line "hexflash-gang --sy" "--sync"
complete_line "hexflash-gang --numbers 0x100:postgresql://db/line --sequence serials p fw.h" "fw.hex"
complete_line "hexflash-sim --board i" "id="
complete_line "hexflash-sim --se" "--serve"
complete_line "hexflash-sim --ev" "--events"
complete_line "hexflash-sim --events fw." "fw.hex fw.txt"
# After -- the command's own words: its name, then its arguments as its own.
complete_line "hexflash-sim -- hexflash-g" "hexflash-gang"
complete_line "hexflash-sim --board id=3 -- hexflash p fw." "fw.hex fw.txt"
complete_line "hexflash-sim -- hexflash --link " "d2xx serial"
complete_line "hexflash-sim --baud 9600 -- hexflash-gang --rep" "--repeat --report"

# A port name is never run, neither while completing nor as completed.
evil="/dev/ttyX\$(id>$work/ran)"
printf -v quoted '%q' "$evil"
complete_line "hexflash -P /dev/ttyX" "$quoted" "$evil"
complete_line "hexflash-gang --port " "/dev/ttyA $quoted" "$evil:/dev/ttyA"
if [ -e "$work/ran" ]; then
  echo "FAIL completing a port named $evil ran its command"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "completion: $script"
exit "$failed"
