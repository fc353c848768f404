#!/usr/bin/env bash
# A man page formats without warnings, and names exactly the options the
# program's help lists: its --help and, for a program of commands (the
# words after its name on the usage lines), each command's own --help.
set -euo pipefail
page=$1 source=$2 program=$3
name=$(basename "$page" .1)

warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings on $page:"; echo "$warnings"; exit 1
fi

# Options as "-x" or "--name" standing after a blank, comma or line start;
# the scdoc markup (*bold*, _underline_) is taken off first.
options() { grep -oE -- '(^|[ ,|\[])--?[a-zA-Z][a-zA-Z-]*' | sed -E 's/^[ ,|\[]//' | sort -u; }
help() { QT_QPA_PLATFORM=offscreen "$program" "$@" --help; }

overview=$(help)
commands=$(sed -nE "s/^(Usage:|  or:) +$name ([a-z][a-z-]*)( .*)?$/\2/p" <<<"$overview" | sort -u)
helped=$( {
  echo "$overview"
  for command in $commands; do help "$command"; done
} | options)

# In the literal blocks of the examples only the program's own command lines
# count: the options of other tools (chmod, read) are theirs.
documented=$(sed -e 's/[*_]//g' "$source" |
  awk -v name="$name" '/^```/ { literal = !literal; next }
                       !literal || index($0, name " ") == 1 { print }' | options)
if [ "$helped" != "$documented" ]; then
  echo "options of $program --help (and its commands' --help) and of $source differ:"
  diff <(echo "$helped") <(echo "$documented") || true
  exit 1
fi
