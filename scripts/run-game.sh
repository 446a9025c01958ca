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
if [ ! -f "$sample/config.ini" ]; then
    ./build/makesample "$sample"
elif [ -z "${GAME_DATA:-}" ] && [ build/makesample -nt "$sample/config.ini" ]; then
    # The generated set follows the tool: remake it when the tool is newer.
    ./build/makesample "$sample" --force
fi
exec ./build/game --data "$sample" "$@"
