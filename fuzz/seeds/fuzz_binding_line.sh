#!/usr/bin/env bash
# Seeds of fuzz_binding_line from the sample world: the default bindings
# file.
# Usage: fuzz_binding_line.sh <sample directory> <corpus directory>
set -euo pipefail
sample=$1
corpus=$2
mkdir -p "$corpus"
if [ -f "$sample/default.bnd" ]; then
  cp "$sample/default.bnd" "$corpus/default"
fi
