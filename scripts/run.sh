#!/usr/bin/env bash
# Builds the desktop program and starts its window: `scripts/run.sh [FILES/FOLDERS...]
# [pwd=PASSWORD]` passes the arguments on, as a file manager's "send to" entry would.
# Without a display (no X11 or Wayland session) run it inside a virtual one:
#   xvfb-run -a scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_GUI=ON \
      -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target sorvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "        On a machine without a desktop, run it inside a virtual X server:" >&2
  echo "          xvfb-run -a scripts/run.sh $*" >&2
  exit 1
fi
exec build/release/src/app/sorvane "$@"
