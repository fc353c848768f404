#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the samples need.
# Does nothing when every package is already present, so it is safe to run
# before every build.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  pxlib-dev
  qt6-base-dev
  libsystemd-dev dbus
  xvfb xauth xdotool
  libcurl4-openssl-dev libxml2-dev radicale apache2-utils openssl curl
  libmicrohttpd-dev
  libarchive-dev
  libical-dev python3-icalendar python3-recurring-ical-events khal calcurse
  scdoc desktop-file-utils man-db
  shared-mime-info libglib2.0-bin libxml2-utils
  build-essential dpkg-dev debhelper lintian file
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" != 'install ok installed' ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
