#!/usr/bin/env bash
# Lists every include of a header from a higher layer than the including
# file's, and fails when there is one. The build refuses such includes too
# (each library passes on only its own headers); this says it in one line
# per include, and also covers the headers no build compiles alone. It also
# fails on a quoted include without a path from the top of the tree: the
# compiler finds such a header beside the including file whatever the target
# links, so neither the build nor the layers below could judge it.
#
#   0 common/                      bytes, files, text helpers, status lines
#   1 platform/                    stand-ins for the platform
#   2 converter/support, formats   clock, dates, code pages, source lookup; file numbers, editions
#   3 converter/appt, calendar     the appointment table and the neutral calendar model
#   4 converter/readers, ovwfile   the decoders and readers; the Windows edition's files
#   5 converter/run, export, scan  the conversion run; the iCalendar export and upload; the scan and batches
#   6 converter/frontend           what the front ends share
#   7 converter/cli, ui, web       the front ends
#   7 addin/                       the add-in, beside the converter on platform/
set -euo pipefail
cd "$(dirname "$0")/.."

layer() {
  case "$1" in
    common/*) echo 0 ;;
    platform/*) echo 1 ;;
    converter/support/*|converter/formats/*) echo 2 ;;
    converter/appt/*|converter/calendar/*) echo 3 ;;
    converter/readers/*|converter/ovwfile/*) echo 4 ;;
    converter/run/*|converter/export/*|converter/scan/*) echo 5 ;;
    converter/frontend/*) echo 6 ;;
    converter/cli/*|converter/ui/*|converter/web/*|addin/*) echo 7 ;;
    *) echo "" ;;
  esac
}

bad=0
while IFS=: read -r file header; do
  case "$header" in
    */*) ;;
    *)
      echo "$file includes \"$header\" with no path from the top of the tree"
      bad=1
      continue
      ;;
  esac
  from=$(layer "$file")
  to=$(layer "$header")
  [ -n "$from" ] && [ -n "$to" ] || continue
  if [ "$to" -gt "$from" ]; then
    echo "$file (layer $from) includes $header (layer $to)"
    bad=1
  fi
  # The add-in and the converter stand side by side: neither includes the other.
  case "$file:$header" in
    addin/*:converter/*|converter/*:addin/*) echo "$file includes $header"; bad=1 ;;
  esac
done < <(git ls-files '*.cpp' '*.h' | xargs grep -Ho '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' |
  sed 's/:[^"]*"\([^"]*\)"$/:\1/')
exit $bad
