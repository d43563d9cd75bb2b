#!/usr/bin/env bash
# scripts/run.sh as a user starts it from a folder of their own: it builds what the README's
# install command installs next (the command line too, not only the window), and the window
# gets the file arguments as typed, relative to where the user stands. The script runs on a
# copy of itself in a stand-in repository whose "program" reports its working folder and its
# arguments, so this build is left as it is.
#   run_script_test.sh SOURCE_FOLDER
set -euo pipefail
source=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
repo=$root/repo
mkdir -p "$repo/scripts" "$repo/src/app"
cp "$source/scripts/run.sh" "$repo/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/deps.sh"
chmod +x "$repo/scripts/run.sh" "$repo/scripts/deps.sh"
cat >"$repo/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(StandIn NONE)
add_subdirectory(src/app)
add_custom_target(sorvane-zip COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/built-sorvane-zip)
CMAKE
cat >"$repo/src/app/CMakeLists.txt" <<'CMAKE'
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/sorvane [=[#!/bin/sh
echo "program: cwd=$(pwd)"
for a; do
  if [ -e "$a" ]; then echo "program: found $a"; else echo "program: argument $a"; fi
done
]=])
file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/sorvane PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
add_custom_target(sorvane)
CMAKE

work=$root/user/work
mkdir -p "$work/docs"
echo a >"$work/docs/a.txt"
echo b >"$work/name with space.txt"
(cd "$work" && DISPLAY=:0 WAYLAND_DISPLAY= "$repo/scripts/run.sh" docs/a.txt \
   "name with space.txt" pwd=secret) >"$root/run.log" 2>&1 || {
  cat "$root/run.log" >&2
  echo "FAIL run.sh failed" >&2
  exit 1
}
output=$(sed -n 's/^program: //p' "$root/run.log")
expected="cwd=$work
found docs/a.txt
found name with space.txt
argument pwd=secret"
problems=0
if [ "$output" != "$expected" ]; then
  printf 'FAIL the program got:\n%s\nexpected:\n%s\n' "$output" "$expected" >&2
  problems=1
fi
if [ ! -f "$repo/build/release/built-sorvane-zip" ]; then
  echo "FAIL run.sh did not build sorvane-zip, which the install command installs" >&2
  problems=1
fi
[ "$problems" -eq 0 ] && echo "run.sh: ok"
exit "$problems"
