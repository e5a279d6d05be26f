#!/usr/bin/env bash
# Seeds of fuzz_passage from the sample world: each zone-graph file (their
# links carry every passage kind) behind mode byte 1.
# Usage: fuzz_passage.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
n=0
for f in "$sample"/misc/*.zx "$sample"/misc/*/*.zx; do
  [ -f "$f" ] || continue
  { printf '\x01'; cat "$f"; } >"$corpus/graph$n"
  n=$((n + 1))
done
