#!/usr/bin/env bash
# Seeds of fuzz_client_messages: a confirmation and a change order for each
# zone of the sample world, after travels to the yard with every zone named
# (first byte 7) and with none (0).
# Usage: fuzz_client_messages.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
. "$(dirname "$0")/message_seeds.sh"

# message <kind> <length> <body hex>: one client message, padded with zeros.
message() {
  local pad=$(($2 - 4 - ${#3} / 2))
  printf '%s%s%s%s' "$(u16 1)" "$(u16 $(($2 | ($1 << 9))))" "$3" "$(zeros $pad)"
}
n=0
for f in "$sample"/zones/*.zon; do
  [ -f "$f" ] || continue
  zone=$(basename "$f" .zon)
  for first in 07 00; do
    printf '%s%s%s' "$first" "$(message 14 16 "$(u16 $((256 + n)))0000$(name "$zone")")" \
      "$(message 35 20 "$(name "$zone")$(u32 1)$(u16 $((256 + n)))")" | xxd -r -p >"$corpus/zone$n-$first"
  done
  n=$((n + 1))
done
