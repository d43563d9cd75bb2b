#!/usr/bin/env bash
# The installation of the desktop program, as the README tells a user to make it: into a user's
# prefix (~/.local) everything lands where the desktop and the file managers look for it,
# Nautilus' script included; into another prefix everything but that script, and the
# installation says where the script is to be copied from.
#   install_test.sh BUILD_FOLDER
set -euo pipefail
build=$1
root=$(mktemp -d)
# cmake --install writes the build's install_manifest.txt, which a user's own installation may
# need for its removal: it is put back as it was.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$root/manifest.kept"
restore() {
  if [ -f "$root/manifest.kept" ]; then cp -p "$root/manifest.kept" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$root"
}
trap restore EXIT
problems=0
expect() {  # expect WHAT TEST...
  local what=$1; shift
  if ! "$@"; then echo "FAIL $what" >&2; problems=$((problems + 1)); fi
}

home=$root/home
mkdir -p "$home"
HOME=$home XDG_DATA_HOME= cmake --install "$build" --prefix "$home/.local" >"$root/user.log"
local=$home/.local
expect "the program" test -x "$local/lib/sorvane/sorvane"
expect "the manual" test -f "$local/lib/sorvane/Sorvane解説.pdf"
expect "bin/sorvane" test -x "$local/bin/sorvane"
expect "bin/sorvane-zip" test -x "$local/bin/sorvane-zip"
expect "the launcher" test -f "$local/share/applications/sorvane.desktop"
expect "the Nemo action" test -f "$local/share/nemo/actions/sorvane.nemo_action"
expect "the Dolphin service menu" test -f "$local/share/kio/servicemenus/sorvane.desktop"
expect "Nautilus' script where Nautilus looks" \
  test -x "$local/share/nautilus/scripts/Sorvaneで圧縮"
expect "Nautilus' script in the manifest" \
  grep -qx "$local/share/nautilus/scripts/Sorvaneで圧縮" "$manifest"

# A prefix outside the user's folder: Nautilus would not look there.
HOME=$home XDG_DATA_HOME= cmake --install "$build" --prefix "$root/usr" >"$root/system.log"
expect "the program in another prefix" test -x "$root/usr/lib/sorvane/sorvane"
expect "the script beside the program" test -x "$root/usr/lib/sorvane/sendto/Sorvaneで圧縮"
expect "no Nautilus folder in another prefix" test ! -e "$root/usr/share/nautilus"
expect "the installation names where the script goes" \
  grep -q "copies $root/usr/lib/sorvane/sendto/Sorvaneで圧縮 there" "$root/system.log"

[ "$problems" -eq 0 ] && echo "installation: ok"
exit "$problems"
