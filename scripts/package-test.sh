#!/usr/bin/env bash
# Builds the Debian packages (scripts/build-deb.sh), holds them to lintian
# (no error and no warning that debian/*.lintian-overrides does not justify),
# checks that the package version is the programs' version and the web
# service's systemd units (systemd-analyze, where it is there: no warning,
# an exposure of at most 2.0, neither unit enabled or started on install),
# installs them and runs the installed tools (scripts/installed-check.sh)
# and the installed web service (tests/packaging/installed_web_check.sh) on
# the samples, made by the makers of BUILD-DIR. As root with no copy of the
# packages installed they go in with dpkg -i and are removed again;
# otherwise they are unpacked into a scratch root.
#
#   bash scripts/package-test.sh [BUILD-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
debs=$build/debian

bash scripts/build-deb.sh "$debs" >/dev/null
packages=(ovw-tools ovconv-web libovwami1 libovwami-dev)
debug_packages=(ovw-tools-dbgsym ovconv-web-dbgsym libovwami1-dbgsym)
files=()
for p in "${packages[@]}" "${debug_packages[@]}"; do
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
  if [ "$installed" = yes ]; then dpkg --purge "${packages[@]}" "${debug_packages[@]}" >/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
dpkg-deb -x "${files[0]}" "$scratch/bare"
dpkg-deb -x "${files[1]}" "$scratch/bare"
for elf in "$scratch"/bare/usr/bin/* "$scratch"/bare/usr/lib/ovw/*.so; do
  described=$(file -b "$elf")
  grep -q 'stripped' <<<"$described" && ! grep -q 'not stripped' <<<"$described" ||
    { echo "package-test: $elf is not stripped: $described"; exit 1; }
done

# The web service's units: installed by the package, started by nobody but
# an administrator. Their maintainer scripts start nothing, and the instance
# unit is the service's own, line for line, but for its address and name.
service=$(find "$scratch/bare" -path '*/systemd/system/ovconv-web.service' -print -quit)
units=$(dirname "${service:-/none/}")
[ -f "$units/ovconv-web.service" ] && [ -f "$units/ovconv-web@.service" ] ||
  { echo "package-test: ovconv-web ships no ovconv-web.service and ovconv-web@.service"; exit 1; }
# debhelper's postinst starts a unit through deb-systemd-invoke, and enables
# one on a first install unless only a unit that was enabled before
# (debian-installed) is enabled again.
dpkg-deb -e "${files[1]}" "$scratch/web-control"
postinst=$scratch/web-control/postinst
touch "$postinst"
if grep -q 'deb-systemd-invoke' "$postinst" ||
   { grep -q 'deb-systemd-helper enable' "$postinst" && ! grep -q 'deb-systemd-helper debian-installed' "$postinst"; }; then
  echo "package-test: the postinst of ovconv-web enables or starts its service:"; cat "$postinst"; exit 1
fi
alike() { sed -e '/^#/d' -e '/^Description=/d' -e '/^Environment=OVCONV_WEB_LISTEN=/d' "$1"; }
diff <(alike "$units/ovconv-web.service") <(alike "$units/ovconv-web@.service") ||
  { echo "package-test: ovconv-web@.service and ovconv-web.service differ (above)"; exit 1; }
if command -v systemd-analyze >/dev/null; then
  # A copy whose ExecStart names the unpacked program, which must exist.
  mkdir "$scratch/units"
  for unit in ovconv-web.service ovconv-web@.service; do
    sed "s|^ExecStart=/usr/bin/|ExecStart=$scratch/bare/usr/bin/|" "$units/$unit" >"$scratch/units/$unit"
  done
  for unit in ovconv-web.service ovconv-web@8081.service; do
    # verify ends with 0 also over unknown settings: any line it writes fails.
    said=$(systemd-analyze verify --man=no "$scratch/units/$unit" 2>&1) && [ -z "$said" ] ||
      { echo "package-test: systemd-analyze verify $unit:"; echo "$said"; exit 1; }
    systemd-analyze security --offline=yes --threshold=20 "$scratch/units/$unit" >"$scratch/security" 2>&1 ||
      { cat "$scratch/security"; echo "package-test: $unit is exposed more than 2.0 (above)"; exit 1; }
    echo "systemd unit $unit: verified; $(grep -o 'exposure level .*' "$scratch/security")"
  done
else
  echo "package-test: no systemd-analyze here: the units' settings are not verified"
fi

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
bash tests/packaging/installed_web_check.sh "$root" "$scratch/calendars"
if [ "$installed" = yes ]; then
  # Installed for real: man finds the pages by their names, and no unit of
  # the web service was enabled.
  page=$(MANWIDTH=80 man ovconv)
  grep -q '^EXAMPLES' <<<"$page"
  page=$(MANWIDTH=80 man ovconv-web)
  grep -q '^EXAMPLES' <<<"$page"
  enabled=$(find /etc/systemd/system -name 'ovconv-web*' 2>/dev/null || true)
  [ -z "$enabled" ] || { echo "package-test: installing enabled the web service: $enabled"; exit 1; }
fi
echo "packages work ($([ "$installed" = yes ] && echo "dpkg -i, then removed" || echo "unpacked into a scratch root"))"
