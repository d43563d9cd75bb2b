#!/usr/bin/env bash
# Builds the three benchmark corpora from files of this machine into a folder outside the
# repository (never committed): text.bin (about 100 MB of C/C++ headers and Python sources),
# elf.bin (about 50 MB of shared libraries) and random.bin (50 MB of random bytes).
# Usage: make_corpora.sh [FOLDER]   (default: ${XDG_CACHE_HOME:-$HOME/.cache}/sorvane-bench-corpora)
set -euo pipefail
out=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/sorvane-bench-corpora}
mkdir -p "$out"

# Appends the files named on standard input to $1 until it holds $2 bytes.
fill() {
  local target=$1 limit=$2 size=0 f
  : >"$target"
  while IFS= read -r f; do
    [ "$size" -ge "$limit" ] && break
    cat -- "$f" >>"$target" 2>/dev/null || continue
    size=$(stat -c %s "$target")
  done
  head -c "$limit" "$target" >"$target.tmp" && mv "$target.tmp" "$target"
}

text_limit=$((100 * 1000 * 1000))
elf_limit=$((50 * 1000 * 1000))

# Text and source: headers and Python modules, in a stable order; binary files are skipped.
find /usr/include /usr/lib/python3* -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.py' \
     -o -name '*.txt' -o -name '*.c' -o -name '*.cc' \) 2>/dev/null | LC_ALL=C sort |
  while IFS= read -r f; do grep -Iq . "$f" 2>/dev/null && printf '%s\n' "$f"; done |
  fill "$out/text.bin" "$text_limit" || true  # the listing stops early once the corpus is full

# Machine code: ELF shared libraries.
find /usr/lib -type f -name '*.so*' 2>/dev/null | LC_ALL=C sort |
  while IFS= read -r f; do
    [ "$(head -c 4 "$f" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && printf '%s\n' "$f"
  done |
  fill "$out/elf.bin" "$elf_limit" || true

head -c $((50 * 1000 * 1000)) /dev/urandom >"$out/random.bin"

ls -l "$out"
