#!/usr/bin/env bash
# Runs ovconv's conversion over DOS calendars with several ranges and prints
# one line for each calendar and range: its name, the range and a digest of
# everything the run gave (status lines, standard error, exit status and the
# bytes of every file it wrote). Two builds that print the same lines convert
# those calendars alike, byte for byte.
#
#   reader-diff.sh OVCONV TYPE FILE...            print the lines
#   reader-diff.sh --check DIGESTS OVCONV TYPE FILE...
#                                                 compare them with a file of
#                                                 such lines; exit 1 on any
#                                                 difference
#
# Each calendar is copied, with its companions (files of the same name and
# another extension, such as a 2.0 table's notes), into a fresh directory and
# converted there under its own name, so status lines name the same paths
# in every run.
set -euo pipefail

digests=
if [ "${1:-}" = --check ]; then
  digests=$2
  shift 2
fi
if [ $# -lt 3 ]; then
  echo "usage: $0 [--check DIGESTS] OVCONV TYPE FILE..." >&2
  exit 2
fi
ovconv=$(realpath "$1")
type=$2
shift 2

ranges=(
  "01/01/1990 12/31/1999"
  "01/01/1995 12/31/1995"
  "02/28/1996 03/01/1996"
  "12/31/1996 01/01/1996"
  "12/30/1999 12/31/1999"
  "01/01/1990 01/01/1990"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_all() {
  local file base range case companion copied
  for file in "$@"; do
    base=$(basename "$file")
    for range in "${ranges[@]}"; do
      case=$work/case
      rm -rf "$case"
      mkdir "$case"
      cp -- "$file" "$case/$base"
      copied=" $base "
      if [[ $base == *.* ]]; then
        for companion in "${file%.*}".*; do
          [ -f "$companion" ] && [ "$companion" != "$file" ] || continue
          cp -- "$companion" "$case/"
          copied+="$(basename "$companion") "
        done
      fi
      local rc=0
      (cd "$case" && "$ovconv" convert --type "$type" --from "${range% *}" --to "${range#* }" \
          --today 07/04/1996 --overwrite "$base" >"$work/stdout" 2>"$work/stderr" </dev/null) || rc=$?
      {
        echo "exit $rc"
        cat "$work/stdout"
        echo "-- stderr"
        cat "$work/stderr"
        (cd "$case" && for written in *; do
          if [[ $copied != *" $written "* ]]; then
            echo "-- $written"
            sha256sum <"$written"
          fi
        done)
      } | sha256sum | { read -r sum _; echo "$base ${range// /-} $sum"; }
    done
  done
}

if [ -z "$digests" ]; then
  run_all "$@"
  exit 0
fi
if ! diff <(sort "$digests") <(run_all "$@" | sort); then
  echo "$0: conversions differ from $digests" >&2
  exit 1
fi
