#!/usr/bin/env bash
# Builds the Debian package from a built tree, installs it and runs the
# installed programs: ovconv converts the three samples (so the table engine
# module is found beside it), ovconv export --caldav reaches its upload module,
# ovconv --version, ovconv-gui --help without a
# display and the man page. As root with no copy of the package installed
# it goes in with dpkg -i and is removed again; otherwise it is unpacked
# into a scratch root.
#
#   bash scripts/package-test.sh [BUILD-DIR]
set -euo pipefail
# A program's output is kept whole and then searched: "program | grep -q"
# would fail under pipefail whenever grep stops reading early.
cd "$(dirname "$0")/.."
build=${1:-build}

(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
debs=$(ls -t "$build"/ovw-tools_*.deb)
deb=${debs%%$'\n'*}
echo "package: $deb"

work=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg --purge ovw-tools >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

package_status=$(dpkg-query -W -f='${Status}' ovw-tools 2>/dev/null || true)
if [ "$(id -u)" -eq 0 ] && [ "$package_status" != 'install ok installed' ]; then
  dpkg -i "$deb" >/dev/null
  installed=yes
  root=
else
  dpkg -x "$deb" "$work/root"
  root=$work/root
fi
bin=$root/usr/bin

[ "$("$bin/ovconv" --version)" = 'ovconv 1.00' ]
makers=$build/tools/samplegen
"$makers/make-classic" samples/classic/workdays.txt "$work/workdays.APP"
"$makers/make-plus" samples/plus/family.txt "$work/family.APP"
"$makers/make-v2-table" samples/v2/officeplan.txt "$work/officeplan.DB"
for calendar in workdays.APP family.APP officeplan.DB; do
  env -u OVW_TABLE_ENGINE "$bin/ovconv" convert -q --today 07/04/1996 "$work/$calendar" "$work/$calendar.OVW" </dev/null
  "$bin/ovconv" dump "$work/$calendar.OVW" >/dev/null
  echo "installed ovconv converted $calendar"
done
# The upload module is found beside the program: the run reaches the
# server (here none listens, so it ends with 3 and sends nothing).
set +e
OVCONV_CALDAV_PASSWORD=unused env -u OVW_CALDAV_MODULE "$bin/ovconv" export -q "$work/workdays.APP" \
  --caldav http://127.0.0.1:9/none/ --user nobody --timeout 1 </dev/null 2>"$work/caldav.err"
status=$?
set -e
[ "$status" -eq 3 ] && grep -q '^caldav: PROPFIND http://127.0.0.1:9/none/: .*; nothing sent$' "$work/caldav.err" ||
  { cat "$work/caldav.err"; exit 1; }
echo "installed ovconv loaded the upload module"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/ovconv-gui" --help)
grep -q '^Usage: ovconv-gui' <<<"$help"
if [ -z "$root" ]; then
  page=$(MANWIDTH=80 man ovconv)
else
  page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/ovconv.1")
fi
grep -q 'ovconv - convert a DOS organiser calendar' <<<"$page"
echo "package works ($([ -z "$root" ] && echo "dpkg -i, then removed" || echo "unpacked into a scratch root"))"
