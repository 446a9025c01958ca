#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration, makes the
# sample data set when it is missing and runs the game on it. Arguments go to
# the game (for example: --frames 120 --screenshot title.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build build --target game makesample soundserver
sample="${GAME_DATA:-build/sample}"
[ -f "$sample/config.ini" ] || ./build/makesample "$sample"
exec ./build/game --data "$sample" "$@"
