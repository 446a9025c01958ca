#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration (the game, its
# sound server and the tools), makes the sample data set when it is missing
# and runs the game on it. Arguments go to the game (for example:
# --frames 120 --screenshot title.png); relative paths in them, and GAME_DATA,
# are taken from the folder it is called from. CMAKE_BUILD_PARALLEL_LEVEL=N
# builds with at most N compiles at once (default: every core).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
bash "$repo/scripts/deps.sh"
(
    cd "$repo"
    cmake --preset default >/dev/null
    cmake --build build --target game tools
)
if [ -n "${GAME_DATA:-}" ]; then
    # The player's own folder: played as it is, never written by the sample maker.
    exec "$repo/build/game" --data "$GAME_DATA" "$@"
fi
sample="$repo/build/sample"
if [ ! -f "$sample/config.ini" ]; then
    "$repo/build/makesample" "$sample"
elif [ "$repo/build/makesample" -nt "$sample/config.ini" ]; then
    # The generated set follows the tool: remake it when the tool is newer.
    "$repo/build/makesample" "$sample" --force
fi
exec "$repo/build/game" --data "$sample" "$@"
