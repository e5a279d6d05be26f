#!/usr/bin/env bash
# Installs what is missing, builds the game and its sample world, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAME_BUILD_TESTS=OFF -DGAME_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
cd build
exec ./game -log "$@"
