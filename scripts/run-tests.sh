#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export CCACHE_BASEDIR="$PWD"
# ENGINE_UNITY_BUILD=ON (CI sets it) compiles the engine's libraries, the
# fixtures and the test programs in unity batches: a third of the compile CPU;
# by hand the build stays per file.
unity=()
[ -n "${ENGINE_UNITY_BUILD:-}" ] && unity=(-DENGINE_UNITY_BUILD="$ENGINE_UNITY_BUILD")
# The engine's own test programs run in eight parts each (tests/CMakeLists.txt):
# a sanitizer program's start costs more than most of its cases.
cmake --preset asan "${unity[@]}" -DENGINE_TEST_SHARDS=8 >/dev/null
cmake --build build-asan
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
