#!/usr/bin/env bash
# Builds and runs every test: the release build with warnings as errors (the engine's tests also
# as if on machines with 1 and with 64 processors), then the unit tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer (long tests excluded there), then the platform,
# Deflate, ZIP and component tests under ThreadSanitizer, then the Windows build and its tests
# under Wine (scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

# Tests and benchmarks on, also in a build folder that scripts/run.sh configured without them.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_WERROR=ON \
      -DSORVANE_GUI=ON -DSORVANE_TESTS=ON -DSORVANE_BENCH=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs" --timeout 1800 --no-tests=error
# The engine's tests once more as if the machine reported 1 and then 64 processors: a save
# sizes its threads by that count, and no test may depend on it.
for n in 1 64; do
  SV_FAKE_NPROC=$n LD_PRELOAD="$PWD/build/release/tests/libsv_fake_nproc.so" \
    ctest --test-dir build/release --output-on-failure -j"$jobs" -LE long --timeout 1800 \
          --no-tests=error -L '^sv_(platform|deflate|zip|components|cli)_tests$'
done

if [ "${SORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=ON \
        -DSORVANE_BENCH=OFF -DSORVANE_WERROR=ON >/dev/null
  cmake --build build/sanitize -j"$jobs"
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs" -LE long --timeout 1800 \
        --no-tests=error
fi
# A save runs its parallel steps as jobs on one pool: the pool's tests, the encoder's (pieces of
# one input), the ZIP layer's and the components' once more under ThreadSanitizer.
if [ "${SORVANE_SKIP_TSAN:-0}" != 1 ]; then
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_TSAN=ON -DSORVANE_GUI=OFF \
        -DSORVANE_BENCH=OFF -DSORVANE_WERROR=ON >/dev/null
  cmake --build build/tsan -j"$jobs" \
        --target sv_platform_tests sv_deflate_tests sv_zip_tests sv_components_tests
  for layer in platform deflate zip components; do
    TSAN_OPTIONS="halt_on_error=1" "build/tsan/tests/$layer/sv_${layer}_tests"
  done
fi
if [ "${SORVANE_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows.sh
fi
echo "All tests passed."
