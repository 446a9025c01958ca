#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration and runs the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build build --target game
exec ./build/game "$@"
