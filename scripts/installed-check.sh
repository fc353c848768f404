#!/usr/bin/env bash
# Runs the installed tools as a user's system would, from ROOT (/ for the
# installed packages, else a scratch root the tree or a package was put
# into), on the DOS calendars in CALENDARS (the samples, made by their makers):
#
#   bash scripts/installed-check.sh ROOT CALENDARS
#
# ovconv converts, dumps and exports each calendar, with the modules found
# at their installed place; the upload module loads; the window answers
# --help without a display; the add-in host loads the installed add-in, and
# a caller builds against its header and pkg-config file; the man page shows
# its examples; the shell completion completes; the desktop entry is valid.
set -euo pipefail
# A program's output is kept whole and then searched: "program | grep -q"
# would fail under pipefail whenever grep stops reading early.
root=${1%/} calendars=$2
usr=$root/usr
bin=$usr/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Nothing of a build tree may be what the installed programs find.
unset OVW_TABLE_ENGINE OVW_EXPORT_MODULE OVW_CALDAV_MODULE OVWAMI_LIBRARY

[ "$("$bin/ovconv" --version)" = 'ovconv 1.00' ]
shopt -s nullglob
sources=("$calendars"/*.APP "$calendars"/*.DB)
[ ${#sources[@]} -gt 0 ] || { echo "installed-check: no calendars in $calendars"; exit 1; }
for source in "${sources[@]}"; do
  name=$(basename "$source")
  # 4: written, with appointments left out (a slot already taken) and named.
  "$bin/ovconv" convert -q --today 07/04/1996 "$source" "$work/$name.OVW" </dev/null || [ $? -eq 4 ]
  "$bin/ovconv" dump "$work/$name.OVW" >/dev/null
  "$bin/ovconv" export -q --today 07/04/1996 "$source" "$work/$name.ics" </dev/null
  grep -q '^BEGIN:VEVENT' "$work/$name.ics"
  echo "installed ovconv converted and exported $name"
done

# The upload module is found beside the program: the run reaches the
# server (here none listens, so it ends with 3 and sends nothing).
set +e
OVCONV_CALDAV_PASSWORD=unused "$bin/ovconv" export -q "${sources[0]}" \
  --caldav http://127.0.0.1:9/none/ --user nobody --timeout 1 </dev/null 2>"$work/caldav.err"
status=$?
set -e
[ "$status" -eq 3 ] && grep -q '^caldav: PROPFIND http://127.0.0.1:9/none/: .*; nothing sent$' "$work/caldav.err" ||
  { cat "$work/caldav.err"; exit 1; }
echo "installed ovconv loaded the upload module"

help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/ovconv-gui" --help)
grep -q '^Usage: ovconv-gui' <<<"$help"
[ "$("$bin/ovw-cardfile" --version)" = 'ovw-cardfile 1.00' ]

# The add-in: a versioned library that finds the dialog stand-in at its
# run path, and a header and pkg-config file that build a caller.
lib=$(find "$usr/lib" -name libovwami.so.1 -print -quit)
[ -n "$lib" ]
headers=$(objdump -p "$lib")
grep -qE 'SONAME +libovwami\.so\.1$' <<<"$headers"
runpath=$(sed -nE 's/^ +RUNPATH +//p' <<<"$headers")
[ -f "${runpath/\$ORIGIN/$(dirname "$lib")}/libovdlgdll.so" ] || {
  echo "the add-in's run path $runpath holds no dialog library"; exit 1; }
[ "$("$bin/ovwami" WEP 0)" = "result=1" ]
echo "installed add-in loads"
if command -v cc >/dev/null && command -v pkg-config >/dev/null; then
  pcdir=$(dirname "$(find "$usr" -name ovwami.pc -print -quit)")
  printf '#include <ovwami.h>\nint main(void) { return WEP(0); }\n' >"$work/caller.c"
  # shellcheck disable=SC2046
  cc "$work/caller.c" -o "$work/caller" $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs ovwami)
  echo "a caller builds against the installed add-in"
else
  echo "installed-check: no cc or pkg-config here: no caller built against the add-in"
fi

page=$(find "$usr/share/man/man1" -name 'ovconv.1*' -print -quit)
shown=$(MANWIDTH=80 man -l "$page")
grep -q 'ovconv - convert a DOS organiser calendar' <<<"$shown"
grep -q '^EXAMPLES' <<<"$shown"
grep -q 'ovconv export .*--caldav' <<<"$shown"
echo "installed man page shows its examples"

completed=$(bash --norc --noprofile -c '
  source "$1"
  COMP_WORDS=(ovconv ex); COMP_CWORD=1; COMP_LINE="ovconv ex"; COMP_POINT=${#COMP_LINE}
  _ovconv ovconv ex ovconv
  printf "%s\n" "${COMPREPLY[@]}"' bash "$usr/share/bash-completion/completions/ovconv")
[ "$completed" = export ] || { echo "completion of 'ovconv ex' gave: $completed"; exit 1; }
echo "installed completion completes"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$usr/share/applications/ovconv-gui.desktop"
  echo "installed desktop entry is valid"
fi
[ -f "$usr/share/icons/hicolor/scalable/apps/ovconv-gui.svg" ]
[ -f "$usr/share/mime/packages/ovw-tools.xml" ]
echo "installed tools work"
