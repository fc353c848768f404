#!/usr/bin/env bash
# A program's man page has the sections it must have, and its ENVIRONMENT
# gives an entry to exactly the OVW_ and OVCONV_ variables the program reads.
#
#   man_page_environment_test.sh PAGE SOURCE_ROOT SECTIONS NOT_READ FILE...
#
# PAGE is the rendered page, SECTIONS the headings it must have, NOT_READ
# the variables of the sources that only other programs read, and FILE the
# program and every module it loads.
#
# The variables are the names that stand at the start of a string in the
# sources of common/, converter/ and platform/: each is given to getenv()
# there, directly or as the module search's variable, or starts a message
# about one. The program reads one when its name is in one of its FILEs; a
# name there that no source holds counts as well. So a new variable fails
# here until its page says what it does, or NOT_READ names it, and NOT_READ
# cannot hide one that the program does read.
set -euo pipefail
page=$1 root=$2 sections=$3 not_read=$4
shift 4
status=0
fail() { echo "$*"; status=1; }

text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -E UTF-8 -l "$page" | sed 's/.\x08//g')
for section in $sections; do
  grep -qx "$section" <<<"$text" || fail "$page has no $section section"
done

# The names of the ENVIRONMENT entries: each stands alone on its line.
environment=$(awk '/^ENVIRONMENT$/ { inside = 1; next } /^[^ ]/ { inside = 0 }
                   inside && /^ +[A-Z][A-Z0-9_]*$/ { print $1 }' <<<"$text" | sort -u)
documented=$(grep -E '^(OVW|OVCONV)_' <<<"$environment" || true)

in_sources=$(grep -rhoE --include='*.cpp' --include='*.h' '"(OVW|OVCONV)_[A-Z0-9_]+' \
               "$root/common" "$root/converter" "$root/platform" | tr -d '"' | sort -u)
[ -n "$in_sources" ] || fail "no OVW_ or OVCONV_ variable found in the sources of $root"
in_files=$(cat "$@" | grep -aoE '(OVW|OVCONV)_[A-Z0-9_]+' | sort -u || true)

for name in $not_read; do
  grep -qx "$name" <<<"$in_sources" || fail "$name is listed as not read, but no source names it"
  if grep -qx "$name" <<<"$in_files"; then
    fail "$name is listed as read only by other programs, yet $(basename "$1") or its modules hold it"
  fi
done
required=$(sort -u <(echo "$in_sources") <(echo "$in_files") | sed '/^$/d' |
             grep -vxF -f <(tr ' ' '\n' <<<"$not_read") || true)
for name in $required; do
  grep -qx "$name" <<<"$in_files" ||
    fail "$name is read in the sources, but not by $(basename "$1") or its modules: add it to NOT_READ"
done

if [ "$documented" != "$required" ]; then
  fail "the ENVIRONMENT of $page and the variables $(basename "$1") reads differ (< read, > documented):"
  diff <(echo "$required") <(echo "$documented") || true
fi
exit $status
