#!/usr/bin/env bash
# A man page formats without warnings, and names exactly the options the
# program's --help lists.
set -euo pipefail
page=$1 source=$2 program=$3

warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings on $page:"; echo "$warnings"; exit 1
fi

# Options as "-x" or "--name" standing after a blank, comma or line start;
# the scdoc markup (*bold*, _underline_) is taken off first.
options() { grep -oE -- '(^|[ ,|\[])--?[a-zA-Z][a-zA-Z-]*' | sed -E 's/^[ ,|\[]//' | sort -u; }
helped=$(QT_QPA_PLATFORM=offscreen "$program" --help | options)
documented=$(sed -e 's/[*_]//g' "$source" | options)
if [ "$helped" != "$documented" ]; then
  echo "options of $program --help and of $source differ:"
  diff <(echo "$helped") <(echo "$documented") || true
  exit 1
fi
