#!/usr/bin/env bash
# Installs the build into a scratch root and runs the installed programs from
# there, as a user's system would.
set -euo pipefail
# A program's output is kept whole and then searched: "program | grep -q"
# would fail under pipefail whenever grep stops reading early.
build=$1 source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr

cmake --install "$build" --prefix "$prefix" >/dev/null
unset OVW_TABLE_ENGINE
ovconv=$prefix/bin/ovconv
[ "$("$ovconv" --version)" = 'ovconv 1.00' ]

# The three samples, each made by its maker from its description.
makers=$build/tools/samplegen
"$makers/make-classic" "$source/samples/classic/workdays.txt" "$root/workdays.APP"
"$makers/make-plus" "$source/samples/plus/family.txt" "$root/family.APP"
"$makers/make-v2-table" "$source/samples/v2/officeplan.txt" "$root/officeplan.DB"
for calendar in workdays.APP family.APP officeplan.DB; do
  "$ovconv" convert -q --today 07/04/1996 "$root/$calendar" "$root/$calendar.OVW" </dev/null
  "$ovconv" dump "$root/$calendar.OVW" >/dev/null
done

# Without its installed engine module the installed program names the place
# it looked at, and finds no module in the build tree either.
module=$prefix/lib/ovw/libovw_tableengine_px.so
[ -f "$module" ]
rm "$module"
shown=$("$ovconv" convert -t v2 "$root/officeplan.DB" "$root/NOMODULE.OVW" </dev/null || true)
grep -qF "1: the table engine module could not be loaded: $prefix/bin/../lib/ovw/libovw_tableengine_px.so" <<<"$shown" || {
  echo "$shown"; exit 1; }

# The add-in: a versioned library, its header and a pkg-config file that
# compiles and links a caller.
lib=$(find "$prefix" -name libovwami.so.1 -print -quit)
[ -n "$lib" ]
headers=$(objdump -p "$lib")
grep -qE 'SONAME +libovwami\.so\.1$' <<<"$headers"
pcdir=$(dirname "$(find "$prefix" -name ovwami.pc -print -quit)")
printf '#include <ovwami.h>\nint main(void) { return WEP(0); }\n' >"$root/caller.c"
cc "$root/caller.c" -o "$root/caller" $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs ovwami)
# The installed host runner loads the installed add-in, not the build's.
unset OVWAMI_LIBRARY
[ "$("$prefix/bin/ovwami" WEP 0)" = "result=1" ]
[ "$("$prefix/bin/ovw-cardfile" --version)" = 'ovw-cardfile 1.00' ]
help=$(QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= "$prefix/bin/ovconv-gui" --help)
grep -q '^Usage: ovconv-gui' <<<"$help"
[ -f "$(find "$prefix/lib" -name libovdlgdll.so -print -quit)" ]
[ -f "$prefix/share/applications/ovconv-gui.desktop" ]
[ -f "$prefix/share/icons/hicolor/scalable/apps/ovconv-gui.svg" ]
echo "installed tree works"
