#!/usr/bin/env bash
# Opens the web page on this machine: installs the Debian packages the build
# needs (scripts/deps.sh), builds ovconv-web with the export and table
# engine modules it loads, and serves the page until Ctrl-C:
#
#   bash scripts/web-page.sh [ADDR:PORT]     (default 127.0.0.1:8080)
#
# Then open the address it prints in a browser. docs/web.md tells the rest
# (the API, the limits, a reverse proxy in front).
set -euo pipefail
cd "$(dirname "$0")/.."
listen=${1:-127.0.0.1:8080}

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ovconv-web ovw_export_ical ovw_tableengine_px >/dev/null

# The service's log stays on the terminal, with a line that names the page
# once it listens. Ctrl-C reaches the service, which removes the files of
# any request in progress and ends; the log's reader ignores it and ends
# with the log.
build/converter/web/server/ovconv-web --listen "$listen" 2>&1 | (
  trap '' INT
  while IFS= read -r line; do
    printf '%s\n' "$line"
    case $line in
      'ovconv-web: listening on '*) echo "web-page: open ${line##* } in a browser; Ctrl-C stops the service" ;;
    esac
  done
)
