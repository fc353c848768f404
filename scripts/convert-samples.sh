#!/usr/bin/env bash
# The main job: builds the programs the README shows (ovconv with its
# modules, the window ovconv-gui, the add-in with ovwami and ovw-cardfile)
# and the sample makers, turns every readable
# sample description in samples/ into a DOS calendar, converts each one and
# exports it and the converted file to iCalendar, printing the status lines
# of every run; then makes a copy of an old folder and rescues it (scan and
# batch export). Results go to out/samples/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ovconv ovconv-gui ovw-cardfile ovwami libovwami ovdlgdll sample-makers >/dev/null

out=out/samples
mkdir -p "$out"
ovconv=build/converter/cli/ovconv
status=0

# type, sample folder, maker, extension of the DOS calendar it makes
while read -r type folder maker ext; do
  [ -n "$type" ] || continue
  for description in samples/"$folder"/*.txt; do
    [ -e "$description" ] || continue
    name=$(basename "$description" .txt)
    source="$out/$name.$ext"
    "build/tools/samplegen/$maker" "$description" "$source"
    target="$out/$(echo "${name:0:4}" | tr 'a-z' 'A-Z')EVEN.OVW"
    echo "== $type: $description -> $target"
    # 4: written, with appointments left out and named in a warning (the
    # 2.0 sample has one that starts inside another's time slots).
    converted=0
    "$ovconv" convert --type "$type" --today 07/04/1996 --overwrite \
      "$source" "$target" </dev/null || converted=$?
    if [ "$converted" -ne 0 ] && [ "$converted" -ne 4 ]; then
      status=1
    fi
    echo
    # The same calendar, and the Windows edition's file just written, as
    # iCalendar files.
    for exported in "$source" "$target"; do
      echo "== export: $exported -> ${exported%.*}.ics"
      if ! "$ovconv" export --today 07/04/1996 --overwrite "$exported" </dev/null; then
        status=1
      fi
      echo
    done
  done
done <<'TABLE'
classic classic make-classic APP
plus plus make-plus APP
v2 v2 make-v2-table DB
TABLE

# A copy of an old folder: calendars of every edition among unrelated files,
# names in any case, a cut table and a missing note. The scan lists them and
# the batch export takes them all into one folder; 4: written, with the cut
# table's lost blocks and the missing note named.
tree="$out/old-disk"
rm -rf "$tree" "$out/rescued"
build/tools/rescuetree/make-rescue-tree --seed 1 --files 30 --calendars 9 "$tree" >/dev/null
echo "== scan: $tree"
"$ovconv" scan --recursive "$tree" || status=1
echo
mkdir "$out/rescued"
echo "== export: $tree -> $out/rescued"
rescued=0
"$ovconv" export --quiet --today 07/04/1996 --recursive --output-dir "$out/rescued" "$tree" </dev/null || rescued=$?
if [ "$rescued" -ne 0 ] && [ "$rescued" -ne 4 ]; then
  status=1
fi

exit $status
