#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration and runs every test.
#   run-tests.sh [-j N]   at most N compiles and N tests at once (default: every core);
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the two apart.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=""
while [ $# -gt 0 ]; do
    case "$1" in
        -j) [ $# -ge 2 ] || { echo "usage: run-tests.sh [-j N]" >&2; exit 2; }; jobs="$2"; shift 2 ;;
        -j*) jobs="${1#-j}"; shift ;;
        *) echo "usage: run-tests.sh [-j N]" >&2; exit 2 ;;
    esac
done
if [ -n "$jobs" ] && ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "run-tests.sh: -j needs a count of 1 or more, not '$jobs'" >&2
    exit 2
fi
if [ -n "$jobs" ]; then
    export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"
    export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$jobs}"
fi
bash scripts/deps.sh
. scripts/ccache-env.sh
# ENGINE_UNITY_BUILD=ON (CI sets it) compiles the engine's libraries, the
# fixtures and the test programs in unity batches: a third of the compile CPU;
# by hand the build stays per file.
unity=()
[ -n "${ENGINE_UNITY_BUILD:-}" ] && unity=(-DENGINE_UNITY_BUILD="$ENGINE_UNITY_BUILD")
# ENGINE_LINE_TABLES=ON (CI sets it) keeps line tables only (-g1): the
# sanitizers' reports still name function, file and line, each compile takes a
# tenth less and the objects to link are smaller; by hand the build keeps the
# full debug information (local variables for the debugger).
debug=-g
[ "${ENGINE_LINE_TABLES:-}" = ON ] && debug=-g1
# The preset compiles with clang: unoptimised and instrumented, the engine and
# its test programs take half the processor time g++ takes (a cold build 550 s
# against 1,020). A build folder made with g++ is configured anew (CMake's own
# restart on a changed compiler drops the options given here).
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' build-asan/CMakeCache.txt; then
  rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
fi
# The engine's own test programs run in eight parts each (tests/CMakeLists.txt):
# a sanitizer program's start costs more than most of its cases.
cmake --preset asan "${unity[@]}" -DCMAKE_C_FLAGS_DEBUG="$debug" -DCMAKE_CXX_FLAGS_DEBUG="$debug" \
  -DENGINE_TEST_SHARDS=8 >/dev/null
# ENGINE_TEST_TARGETS builds only these targets (scripts/overload-tests.sh),
# ENGINE_TEST_BUILD_ONLY=1 stops before the tests.
# shellcheck disable=SC2086
cmake --build build-asan ${ENGINE_TEST_TARGETS:+--target $ENGINE_TEST_TARGETS}
[ "${ENGINE_TEST_BUILD_ONLY:-}" = 1 ] && exit 0
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS=print_stacktrace=1
# ENGINE_TEST_EXCLUDE_LABEL='^(shell|tools)-play$' (CI sets it) leaves out the cases
# that play the game for hundreds of frames: CI plays them in its optimised suite.
select=()
[ -n "${ENGINE_TEST_EXCLUDE_LABEL:-}" ] && select=(-LE "$ENGINE_TEST_EXCLUDE_LABEL")
# ENGINE_TEST_REGEX runs only the cases whose names match it (ctest -R);
# ENGINE_TEST_TIMEOUT fails a case that runs longer, in seconds (CI sets it
# against hangs).
[ -n "${ENGINE_TEST_REGEX:-}" ] && select+=(-R "$ENGINE_TEST_REGEX")
[ -n "${ENGINE_TEST_TIMEOUT:-}" ] && select+=(--timeout "$ENGINE_TEST_TIMEOUT")
ctest --test-dir build-asan --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" "${select[@]}"
