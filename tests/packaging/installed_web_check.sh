#!/usr/bin/env bash
# Runs the installed web service as a user's system would, from ROOT (/ for
# the installed packages, else a scratch root the tree or a package was put
# into), on the DOS calendars in CALENDARS (the samples, made by their
# makers, with a 2.0 table's note files beside it):
#
#   bash tests/packaging/installed_web_check.sh ROOT CALENDARS
#
# ovconv-web answers --help and --version, starts on a free port, serves the
# page, scans an upload of the calendars through the modules found at their
# installed place, exports one of them byte for byte as the installed
# ovconv does, and on SIGTERM stops with 0 and leaves no file of a request
# behind.
set -euo pipefail
root=${1%/} calendars=$2
bin=$root/usr/bin
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Nothing of a build tree may be what the installed programs find.
unset OVW_TABLE_ENGINE OVW_EXPORT_MODULE OVW_CALDAV_MODULE

command -v curl >/dev/null || { echo "installed-web-check: curl is needed (Debian curl)"; exit 1; }
help=$("$bin/ovconv-web" --help)
grep -q '^Usage: ovconv-web ' <<<"$help"
[ "$("$bin/ovconv-web" --version)" = 'ovconv-web 1.00' ]

# The requests' folders go to a TMPDIR of the check's own, which must be
# empty again once the service has stopped.
mkdir "$work/tmp"
TMPDIR=$work/tmp "$bin/ovconv-web" --listen 127.0.0.1:0 2>"$work/log" &
server=$!
address=
for _ in $(seq 100); do
  address=$(sed -n 's|^ovconv-web: listening on \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' "$work/log")
  [ -n "$address" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[ -n "$address" ] || { echo "installed ovconv-web did not start:"; cat "$work/log"; exit 1; }
echo "installed ovconv-web listens at $address"

# The page, with its security headers.
curl -sS -D "$work/page.headers" -o "$work/page.html" "$address"
grep -q '^HTTP/1.1 200' "$work/page.headers"
grep -qi '^content-type: text/html' "$work/page.headers"
grep -qi '^content-security-policy: ' "$work/page.headers"
grep -qi '<html' "$work/page.html"

# Every file of the folder as the page sends it, each part named by its
# path below the folder dropped.
parts=()
for file in "$calendars"/*; do
  parts+=(-F "file=@$file;filename=old/$(basename "$file")")
done
status=$(curl -sS -o "$work/scan.json" -w '%{http_code}' "${parts[@]}" "${address}api/scan")
[ "$status" = 200 ] || { echo "scan answered $status:"; cat "$work/scan.json"; exit 1; }
shopt -s nullglob
sources=("$calendars"/*.APP "$calendars"/*.DB)
for source in "${sources[@]}"; do
  grep -qF "\"path\": \"old/$(basename "$source")\"" "$work/scan.json" ||
    { echo "the scan lists no old/$(basename "$source"):"; cat "$work/scan.json"; exit 1; }
done
if grep -q '"damaged": true' "$work/scan.json"; then
  echo "the scan found a sample damaged:"; cat "$work/scan.json"; exit 1
fi
echo "installed ovconv-web scanned ${#sources[@]} calendars"

for source in "${sources[@]}"; do
  name=$(basename "$source")
  "$bin/ovconv" export -q --today 07/04/1996 "$source" "$work/$name.cli.ics" </dev/null
  status=$(curl -sS -o "$work/$name.web.ics" -w '%{http_code}' "${parts[@]}" -F "path=old/$name" \
             -F today=1996-07-04 "${address}api/export")
  [ "$status" = 200 ] || { echo "export of $name answered $status:"; cat "$work/$name.web.ics"; exit 1; }
  cmp "$work/$name.cli.ics" "$work/$name.web.ics"
done
echo "installed ovconv-web exported each calendar as ovconv does"

kill -TERM "$server"
stopped=0
wait "$server" || stopped=$?
server=
[ "$stopped" -eq 0 ] || { echo "ovconv-web ended with $stopped on SIGTERM:"; cat "$work/log"; exit 1; }
grep -q '^ovconv-web: POST /api/scan 200 ' "$work/log"
left=$(find "$work/tmp" -mindepth 1)
[ -z "$left" ] || { echo "ovconv-web left files of its requests:"; echo "$left"; exit 1; }
echo "installed ovconv-web stopped and left nothing behind"
