#!/usr/bin/env bash
# Seeds of fuzz_session_dispatch: one message of each kind the session reads,
# naming the sample world's zones, as the host (mode 3) from player 1 and as
# a client (mode 2) from the host.
# Usage: fuzz_session_dispatch.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
. "$(dirname "$0")/message_seeds.sh"

n=0
for f in "$sample"/zones/*.zon; do
  [ -f "$f" ] || continue
  zone=$(basename "$f" .zon)
  seed "$corpus/acquire$n" 3 1 21 12 "$(name "$zone")"
  seed "$corpus/release$n" 3 1 20 12 "$(name "$zone")"
  seed "$corpus/lookup$n" 3 2 32 16 "$(name "$zone")"
  seed "$corpus/announce$n" 2 0 22 16 "$(name "$zone")$(u16 $((100 + n)))"
  n=$((n + 1))
done
seed "$corpus/input" 3 1 17 36 "$(u32 1)"
seed "$corpus/upgrade" 3 1 51 12 "$(u32 1)0201$(u16 30)"
seed "$corpus/chat" 3 2 52 12 "0268656c6c6f"
seed "$corpus/command" 3 0 52 12 "002e68656c70"
seed "$corpus/welcome" 2 0 24 20 "$(u16 0)$(u16 4096)$(u32 1)$(u32 1)$(u32 268435457)"
