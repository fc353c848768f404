#!/usr/bin/env bash
# Builds the Debian packages (scripts/build-deb.sh), holds them to lintian
# (no error and no warning that debian/*.lintian-overrides does not justify),
# checks that the package version is the programs' version, installs them
# and runs the installed tools (scripts/installed-check.sh) on the samples,
# made by the makers of BUILD-DIR. As root with no copy of the packages
# installed they go in with dpkg -i and are removed again; otherwise they
# are unpacked into a scratch root.
#
#   bash scripts/package-test.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
debs=$build/debian

bash scripts/build-deb.sh "$debs" >/dev/null
packages=(ovw-tools libovwami1 libovwami-dev)
files=()
for p in "${packages[@]}" ovw-tools-dbgsym libovwami1-dbgsym; do
  found=("$debs/${p}"_*.deb)
  [ -f "${found[0]}" ] || { echo "package-test: no $p package in $debs"; exit 1; }
  files+=("${found[0]}")
done
echo "packages: ${files[*]}"

lintian --fail-on error,warning "$debs"/ovw-tools_*.changes ||
  { echo "package-test: lintian found errors or warnings (above)"; exit 1; }
echo "lintian: no error, no warning"

# The package version is the programs' own, with the Debian revision.
version=$(dpkg-deb -f "${files[0]}" Version)
program_version=$(sed -n 's/^constexpr std::string_view kProgramVersion = "\(.*\)";$/\1/p' converter/frontend/options.h)
[ "${version%-*}" = "$program_version" ] ||
  { echo "package-test: package version $version is not the programs' $program_version"; exit 1; }

# The debug symbols of every stripped program and library are in a -dbgsym
# package.
scratch=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg --purge "${packages[@]}" ovw-tools-dbgsym libovwami1-dbgsym >/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
dpkg-deb -x "${files[0]}" "$scratch/bare"
for elf in "$scratch"/bare/usr/bin/* "$scratch"/bare/usr/lib/ovw/*.so; do
  described=$(file -b "$elf")
  grep -q 'stripped' <<<"$described" && ! grep -q 'not stripped' <<<"$described" ||
    { echo "package-test: $elf is not stripped: $described"; exit 1; }
done

makers=$build/tools/samplegen
mkdir "$scratch/calendars"
"$makers/make-classic" samples/classic/workdays.txt "$scratch/calendars/workdays.APP"
"$makers/make-plus" samples/plus/family.txt "$scratch/calendars/family.APP"
"$makers/make-v2-table" samples/v2/officeplan.txt "$scratch/calendars/officeplan.DB"

installed_any=no
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = 'install ok installed' ] && installed_any=yes
done
if [ "$(id -u)" -eq 0 ] && [ "$installed_any" = no ]; then
  dpkg -i "${files[@]}" >/dev/null
  installed=yes
  root=/
else
  for f in "${files[@]}"; do dpkg-deb -x "$f" "$scratch/root"; done
  root=$scratch/root
fi
bash scripts/installed-check.sh "$root" "$scratch/calendars"
if [ "$installed" = yes ]; then
  # Installed for real: man finds the page by its name.
  page=$(MANWIDTH=80 man ovconv)
  grep -q '^EXAMPLES' <<<"$page"
fi
echo "packages work ($([ "$installed" = yes ] && echo "dpkg -i, then removed" || echo "unpacked into a scratch root"))"
