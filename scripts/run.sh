#!/usr/bin/env bash
# Builds the program and starts it. Until the window exists, this runs the command-line
# driver: `scripts/run.sh ARGS...` passes ARGS to sorvane-zip (default: --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target sorvane-zip
if [ $# -eq 0 ]; then set -- --help; fi
exec build/release/src/cli/sorvane-zip "$@"
