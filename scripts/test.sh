#!/usr/bin/env bash
# Builds and runs every test: the release build with warnings as errors, then the unit tests
# once more under AddressSanitizer and UndefinedBehaviorSanitizer (long tests excluded there),
# then the Windows build and its tests under Wine (scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_WERROR=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs" --timeout 1800

if [ "${SORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=ON \
        -DSORVANE_BENCH=OFF -DSORVANE_WERROR=ON >/dev/null
  cmake --build build/sanitize -j"$jobs"
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs" -LE long --timeout 1800
fi
if [ "${SORVANE_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows.sh
fi
echo "All tests passed."
