#!/usr/bin/env bash
# Makes docs/ovconv-gui.png (the main window as it starts) and
# docs/ovconv-gui-picker.png (with the date picker open): starts the window
# under a virtual X server with a fixed "today" and lets the program save what
# its window shows.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${OVW_BUILD_DIR:-build}
program="$build/converter/ui/window/ovconv-gui"
if [ ! -x "$program" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target ovconv-gui
fi
mkdir -p docs
# A private lock file keeps the one-copy lock of a running window from
# stopping this one.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
shoot() {
  OVW_INSTANCE_LOCK="$runtime/instance.lock" xvfb-run -a -s "-screen 0 1024x768x24" \
    "$program" --today 07/04/1995 "$@"
}
shoot --screenshot docs/ovconv-gui.png
shoot --picker --screenshot docs/ovconv-gui-picker.png
echo "wrote docs/ovconv-gui.png and docs/ovconv-gui-picker.png"
