#!/usr/bin/env bash
# Renders both windows of the desktop program to PNG files under a virtual X server (Xvfb), for
# the README: `scripts/screenshots.sh [FOLDER]` writes FOLDER/form1.png and FOLDER/form2.png
# (default: docs/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
scripts/deps.sh run
# As scripts/run.sh: a first configuration leaves out the tests, a later one keeps its choice.
first=()
[ -f build/release/CMakeCache.txt ] || first=(-DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_GUI=ON "${first[@]}" \
      >/dev/null
cmake --build build/release -j"$(nproc)" --target sorvane-screenshots
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x800x24" build/release/src/app/sorvane-screenshots "$out"
echo "Wrote $out/form1.png and $out/form2.png"
