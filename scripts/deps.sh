#!/usr/bin/env bash
# Installs the Debian 12 packages that the build ("run"), the test suite ("test") or the Windows
# build with its tests under Wine ("windows") needs, when they are missing. Runs apt-get update
# once, and only when something is missing.
set -euo pipefail
what=${1:-run}

pkgs=(cmake g++ make pkg-config zlib1g-dev libssl-dev
      qt6-base-dev qt6-tools-dev-tools qt6-translations-l10n qt6-qpa-plugins libgl-dev
      libxcb1-dev xdg-utils fonts-noto-cjk xvfb xauth)
if [ "$what" = test ]; then
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev python3 unzip zip 7zip libarchive-tools xclip)
fi
if [ "$what" = windows ]; then
  pkgs+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev googletest
         wine wine64 fonts-wine nsis locales xdotool imagemagick
         python3 unzip 7zip libarchive-tools)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
