#!/usr/bin/env bash
# Seeds of fuzz_world_info from the sample world: the start file as a framed
# object (mode byte 0) and as the record's own reader sees it (mode byte 1).
# Usage: fuzz_world_info.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
if [ -f "$sample/start.inf" ]; then
  { printf '\x00'; cat "$sample/start.inf"; } >"$corpus/start_framed"
  { printf '\x01'; cat "$sample/start.inf"; } >"$corpus/start_body"
fi
