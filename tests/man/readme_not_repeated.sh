#!/usr/bin/env bash
# No paragraph of the README stands again in a man page: the README says what
# a user needs first and points to the man page, which holds the reference.
# A paragraph counts as repeated when its words, in order, are a stretch of
# a rendered page's (markup, case and line breaks aside); so does any of its
# sentences of 20 words or more. A table's cells count as paragraphs.
#   readme_not_repeated.sh GROFF README PAGE...
set -uo pipefail
groff=$1 readme=$2
shift 2
failed=0
words() { tr -c '[:alnum:]\n' ' ' | tr '[:upper:]' '[:lower:]' | tr -s ' '; }
for page in "$@"; do
  # One line per page, no hyphenation, no line breaks of its own.
  text=$("$groff" -man -Tascii -rLL=30000n -rHY=0 -P-cbou "$page" 2>/dev/null | tr '\n' ' ' | words)
  if [ "${#text}" -lt 1000 ]; then
    echo "FAIL $page rendered to almost nothing"
    failed=1
    continue
  fi
  found=$(awk -v text=" $text " -v page="$(basename "$page")" '
    function norm(s) { s = tolower(s); gsub(/[^[:alnum:]]+/, " ", s); gsub(/^ +| +$/, "", s); return s }
    function check(   n, i, sentences, w) {
      if (para == "") return
      p = norm(para)
      if (split(p, w, " ") >= 8 && index(text, " " p " ")) print "README.md:" start ": the paragraph stands in " page
      else {
        n = split(para, sentences, /[.;:] /)
        for (i = 1; i <= n; i++) {
          s = norm(sentences[i])
          if (split(s, w, " ") >= 20 && index(text, " " s " ")) {
            print "README.md:" start ": a sentence stands in " page ": " substr(sentences[i], 1, 60) "..."
          }
        }
      }
      para = ""
    }
    /^```/ { check(); code = !code; next }
    code { next }
    /^\|/ {
      # A table row: each cell on its own.
      check(); n = split($0, cells, "|")
      for (i = 2; i < n; i++) { start = FNR; para = cells[i]; check() }
      next
    }
    /^[[:space:]]*$/ || /^#/ || /^<!--/ { check(); next }
    /^[[:space:]]*([-*]|[0-9]+\.) / { check() }
    { if (para == "") start = FNR; para = para " " $0 }
    END { check() }' "$readme")
  if [ -n "$found" ]; then
    echo "FAIL the README repeats $(basename "$page"); say it in one place:"
    sed 's/^/    /' <<<"$found"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "no paragraph of $readme stands in a man page"
exit "$failed"
