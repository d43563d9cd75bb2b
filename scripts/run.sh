#!/usr/bin/env bash
# Builds the desktop program and the command line (all that `cmake --install build/release`
# installs) and starts the window: `scripts/run.sh [FILES/FOLDERS...] [pwd=PASSWORD]` passes the
# arguments on as given, relative to the folder the command is started in, as a file manager's
# "send to" entry would. Without a display (no X11 or Wayland session) run it inside a virtual
# one:
#   xvfb-run -a scripts/run.sh
set -euo pipefail
# The repository by this script's place; the working directory stays the caller's, so that
# relative file arguments name what the user meant.
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build/release
"$repo/scripts/deps.sh" run
# A first configuration leaves out the tests and benchmarks (their packages come with
# scripts/test.sh); a build folder configured before keeps its choice.
first=()
[ -f "$build/CMakeCache.txt" ] || first=(-DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF)
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_GUI=ON "${first[@]}" \
      >/dev/null
cmake --build "$build" -j"$(nproc)" --target sorvane sorvane-zip
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "        On a machine without a desktop, run it inside a virtual X server:" >&2
  echo "          xvfb-run -a scripts/run.sh $*" >&2
  exit 1
fi
exec "$build/src/app/sorvane" "$@"
