#!/usr/bin/env bash
# Seeds of fuzz_ui_image from the sample world: interface pictures, each
# behind the byte that picks its table image (the index in its name).
# Usage: fuzz_ui_image.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
for n in 001 006 088 136 138 140 141; do
  f="$sample/images/ui$n.bmp"
  [ -f "$f" ] || continue
  { printf "\\x$(printf '%02x' $((10#$n)))"; cat "$f"; } >"$corpus/ui$n"
done
