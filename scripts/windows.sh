#!/usr/bin/env bash
# Builds the Windows programs on Debian 12 with mingw-w64 and tests them under Wine:
#   build/windows/sorvane.exe        the window
#   build/windows/sorvane-zip.exe    the command-line driver
#   build/windows/Sorvane-Setup.exe  the installer (and Sorvane-1.0-windows-portable.zip)
# Installs what it needs when it is missing (cross compiler, Wine, NSIS, fonts, locales, Xvfb,
# xdotool, ImageMagick). The window test leaves its pictures in build/windows/screenshots, or in
# the folder named by SORVANE_WINDOWS_SCREENSHOTS (docs/screenshots/windows for the README).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
jobs=$(nproc)
out=build/windows
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

# Wine takes the ANSI and OEM code pages from the locale: the tests run under a Japanese and an
# English one.
for locale in ja_JP en_US; do
  if ! locale -a | grep -qi "^${locale}\.utf-\?8$"; then
    "${sudo[@]}" sed -i -E "s/^# *(${locale}\.UTF-8 UTF-8)/\1/" /etc/locale.gen
    grep -q "^${locale}\.UTF-8 UTF-8" /etc/locale.gen ||
      echo "${locale}.UTF-8 UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen >/dev/null
  fi
done

# The native tools that draw the manual and the icon (Qt renders them on this machine).
cmake -S . -B "$out/host" -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF \
      >/dev/null
cmake --build "$out/host" -j"$jobs" --target sorvane-manual sorvane-icon

shots=${SORVANE_WINDOWS_SCREENSHOTS:-$PWD/$out/screenshots}
case $shots in /*) ;; *) shots=$PWD/$shots ;; esac
cmake -S . -B "$out/cmake" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DSORVANE_BENCH=OFF -DSORVANE_WERROR=ON \
      -DSORVANE_HOST_TOOLS="$PWD/$out/host/src/app" -DSORVANE_WINEPREFIX="$PWD/$out/wineprefix" \
      -DSORVANE_SCREENSHOTS="$shots" >/dev/null
cmake --build "$out/cmake" -j"$jobs"
cp "$out/cmake/src/app/win32/sorvane.exe" "$out/cmake/src/cli/sorvane-zip.exe" \
   "$out/cmake/Sorvane-Setup.exe" "$out/cmake/"Sorvane-*-windows-portable.zip "$out/"

ctest --test-dir "$out/cmake" --output-on-failure -j"$jobs" --timeout 900
echo "Windows build and tests passed: $out/sorvane.exe, $out/sorvane-zip.exe, $out/Sorvane-Setup.exe"
