#!/usr/bin/env bash
# Seeds of fuzz_zone_messages: the messages a zone takes from player 1 (its
# client address 0x1001), the host's own and a stranger, with the sample
# world's zone names as destinations; and part states (mode 1).
# Usage: fuzz_zone_messages.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
. "$(dirname "$0")/message_seeds.sh"

seed "$corpus/subscribe" 0 1 13 16 "$(u16 4097)$(u16 1)"
seed "$corpus/avatar" 0 1 18 416 "$(u32 268435457)"
seed "$corpus/input" 0 1 17 36 "$(u32 1)"
seed "$corpus/leave" 0 1 15 6 "$(u16 4097)"
seed "$corpus/describe" 0 1 31 12 "$(u32 1)$(u16 4097)"
seed "$corpus/kill" 0 1 49 8 "$(u32 1)"
seed "$corpus/upgrade" 0 1 51 12 "$(u32 1)0201$(u16 30)"
seed "$corpus/unload" 0 2 34 16 "$(name zyard)01"
seed "$corpus/stranger" 0 3 13 16 "$(u16 12289)$(u16 3)"
n=0
for f in "$sample"/zones/*.zon; do
  [ -f "$f" ] || continue
  zone=$(basename "$f" .zon)
  seed "$corpus/travel$n" 0 1 19 40 "$(u16 4097)0000$(name "$zone")$(u32 3)"
  seed "$corpus/parts$n" 1 0 50 23 "$(name "$zone")03070707020505"
  n=$((n + 1))
done
