#!/usr/bin/env bash
# Seeds of fuzz_zone from the sample world: each zone file behind mode byte 0,
# each zone-graph file behind mode byte 1.
# Usage: fuzz_zone.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
n=0
for f in "$sample"/zones/*.zon; do
  [ -f "$f" ] || continue
  { printf '\x00'; cat "$f"; } >"$corpus/zone$n"
  n=$((n + 1))
done
for f in "$sample"/misc/*.zx "$sample"/misc/*/*.zx; do
  [ -f "$f" ] || continue
  { printf '\x01'; cat "$f"; } >"$corpus/graph$n"
  n=$((n + 1))
done
