#!/usr/bin/env bash
# Runs the add-in walk-through of docs/addin.md as written, without a
# display (the settings filled by hand, as it shows), on a private session
# bus and in a scratch home; then checks what its steps promise.
set -euo pipefail
source=$1 build=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# The shell blocks of the walk-through, their indentation taken off; after
# the server starts, the steps wait until it answers on its bus name (for a
# minute at most: a loaded machine starts it slowly).
wait_for_server='for i in $(seq 600); do dbus-send --session --print-reply --dest=dde.Orvella / org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break; sleep 0.1; done'
awk -v wait="$wait_for_server" '/^## Walk-through/ { on = 1; next } /^## / { on = 0 }
     on && /^ *```/ { block = !block; next }
     on && block { sub(/^   /, ""); print; if ($0 ~ /serve/) print wait }' \
  "$source/docs/addin.md" >"$home/walkthrough.sh"
[ -s "$home/walkthrough.sh" ]
# The build the walk-through names is this one.
sed -i "s|\$PWD/build/|$build/|g" "$home/walkthrough.sh"

cd "$source"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u OVWAMI_LIBRARY HOME="$home" \
  dbus-run-session -- bash -e "$home/walkthrough.sh" >"$home/shown.txt" 2>&1 || {
  cat "$home/shown.txt"; exit 1; }

demo=$home/ovw-demo
# The merge took the two marked cards, and the comment reached both.
merge=$(sed -n 's/^data_file=//p' "$demo/merge.txt")
[ "$(grep -c '~' "$merge")" -eq 4 ]
[ "$(grep -c 'note: \[Catalogue\]' "$demo/cards.ovc")" -eq 2 ]
# FILLIN found exactly one card, JONES, and UPDATECARD posted to it.
fillin=$(sed -n 's/^data_file=//p' "$demo/fillin.txt")
[ "$(tail -n +3 "$fillin" | grep -c '~')" -eq 1 ]
grep -q '^JONES~' "$fillin"
grep -q 'note: \[Call\]' "$demo/cards.ovc"
echo "walk-through works"
