#!/usr/bin/env bash
# Builds the Debian packages from debian/ on a copy of the tree, so that the
# package build writes nothing into the checkout or beside it:
#
#   bash scripts/build-deb.sh [OUT-DIR]     (default: build/debian)
#
# OUT-DIR receives ovw-tools, ovconv-web, libovwami1 and libovwami-dev,
# their debug symbols (the -dbgsym packages) and the .changes and .buildinfo
# files; packages of an earlier build there are replaced.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/debian}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The files the checkout holds or would hold (committed, or new and not
# ignored), as they are in the work tree.
mkdir "$work/ovw-tools"
git ls-files -z --cached --others --exclude-standard |
  xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf - | tar -xf - -C "$work/ovw-tools"

(cd "$work/ovw-tools" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -b --no-sign >"$work/build.log" 2>&1) || {
  tail -n 40 "$work/build.log"; echo "build-deb: the package build failed"; exit 1; }

mkdir -p "$out"
rm -f "$out"/ovw-tools_* "$out"/ovw-tools-dbgsym_* "$out"/ovconv-web_* "$out"/ovconv-web-dbgsym_* "$out"/libovwami*
shopt -s nullglob
# Newer dpkg names the debug packages .ddeb.
mv "$work"/*.deb "$work"/*.ddeb "$work"/*.changes "$work"/*.buildinfo "$out"/
ls "$out"
