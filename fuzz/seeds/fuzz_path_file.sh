#!/usr/bin/env bash
# Seeds of fuzz_path_file from the sample world: each path file behind two
# control bytes.
# Usage: fuzz_path_file.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
n=0
for f in "$sample"/paths/*.pth; do
  [ -f "$f" ] || continue
  { printf '\x00\x00'; cat "$f"; } >"$corpus/path$n"
  { printf '\x21\x10'; cat "$f"; } >"$corpus/path$n.b"
  n=$((n + 1))
done
