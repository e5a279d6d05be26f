#!/usr/bin/env bash
# Seeds of fuzz_stream from the sample world: the first stream file of each
# kind (by its suffix), behind plan byte 0x55 (every step reads a named
# object) and 0x00 (every step reads an object). One file a kind keeps the
# start of a short run short.
# Usage: fuzz_stream.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
declare -A seen=()
while IFS= read -r f; do
  head -c 6 "$f" | cmp -s - <(printf ARCHIV) || continue
  kind=${f##*.}
  [ -z "${seen[$kind]:-}" ] || continue
  seen[$kind]=1
  { printf '\x55'; cat "$f"; } >"$corpus/named-$kind"
  { printf '\x00'; cat "$f"; } >"$corpus/plain-$kind"
done < <(find "$sample" -type f | LC_ALL=C sort)
