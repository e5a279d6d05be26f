#!/usr/bin/env bash
# Seed of fuzz_sound_bank from the sample world: the front of the sample sound
# bank (its table and first sounds) behind mode byte 0, which hands the rest
# over as the file.
# Usage: fuzz_sound_bank.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
if [ -f "$sample/sound/sounds.bnk" ]; then
  { printf '\x00'; head -c 8192 "$sample/sound/sounds.bnk"; } >"$corpus/sample_bank"
fi
