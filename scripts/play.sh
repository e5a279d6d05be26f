#!/usr/bin/env bash
# Installs what is missing, builds the game and its sample world, and starts it.
# Without a display (or with GAME_HEADLESS=1) the game runs headless; it ends
# in order on Ctrl-C or SIGTERM.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target game sample
cd build/sample
exec ../game -log "$@"
