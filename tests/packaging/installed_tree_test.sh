#!/usr/bin/env bash
# Installs the build into a scratch root and runs the installed programs from
# there, as a user's system would (scripts/installed-check.sh, and for the
# web service installed_web_check.sh beside this script); then checks
# that without its engine module the installed ovconv names the installed
# place it looked at and finds no module in the build tree either.
set -euo pipefail
# A program's output is kept whole and then searched: "program | grep -q"
# would fail under pipefail whenever grep stops reading early.
build=$1 source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr

cmake --install "$build" --prefix "$prefix" >/dev/null
unset OVW_TABLE_ENGINE

# The three samples, each made by its maker from its description.
makers=$build/tools/samplegen
mkdir "$root/calendars"
"$makers/make-classic" "$source/samples/classic/workdays.txt" "$root/calendars/workdays.APP"
"$makers/make-plus" "$source/samples/plus/family.txt" "$root/calendars/family.APP"
"$makers/make-v2-table" "$source/samples/v2/officeplan.txt" "$root/calendars/officeplan.DB"
bash "$source/scripts/installed-check.sh" "$root" "$root/calendars"
bash "$source/tests/packaging/installed_web_check.sh" "$root" "$root/calendars"

module=$prefix/lib/ovw/libovw_tableengine_px.so
[ -f "$module" ]
rm "$module"
shown=$("$prefix/bin/ovconv" convert -t v2 "$root/calendars/officeplan.DB" "$root/NOMODULE.OVW" </dev/null || true)
grep -qF "1: the table engine module could not be loaded: $prefix/bin/../lib/ovw/libovw_tableengine_px.so" <<<"$shown" || {
  echo "$shown"; exit 1; }
echo "installed tree works"
