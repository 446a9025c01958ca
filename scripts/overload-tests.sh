#!/usr/bin/env bash
# Runs the README's test command and CI's optimised suite while busy loops of
# this script's own keep every core busy, several times in a row: a test whose
# result depends on the machine's speed fails here rather than now and then in CI.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/overload-tests.sh [--runs N] [--busy N] [--filter REGEX] [--dry-run]
  --runs N        runs in a row (default 3)
  --busy N        busy loops kept running beside the tests (default: one per core)
  --filter REGEX  run only the test cases whose names match (ctest -R), in both suites
  --dry-run       print what each run would do, and run nothing
  -h, --help      print this text
Each run builds and runs the README's test command (bash scripts/run-tests.sh
with CI's settings) and CI's optimised suite (preset ci as .ci/run builds it,
ctest at twice the cores), then prints the cores, the load average seen, and
the passes and failures with the failed cases' names. Logs: build-overload-logs/.
Exit status: 0 when every run passed, 1 when one failed, 2 on bad arguments.
EOF
}
bad() {
  echo "overload-tests.sh: $1" >&2
  usage >&2
  exit 2
}

cores=$(nproc)
runs=3
busy=$cores
filter=
dry=0
count() {  # option value: a whole number of at least $3
  if ! [[ "$2" =~ ^[0-9]+$ ]] || [ "$((10#$2))" -lt "$3" ]; then
    bad "$1 needs a whole number of at least $3, not '$2'"
  fi
}
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --dry-run) dry=1; shift ;;
    --runs|--busy|--filter)
      [ $# -ge 2 ] || bad "$1 needs a value"
      set -- "$1=$2" "${@:3}" ;;
    --runs=*) runs=${1#*=}; count --runs "$runs" 1; shift ;;
    --busy=*) busy=${1#*=}; count --busy "$busy" 0; shift ;;
    --filter=*) filter=${1#*=}; [ -n "$filter" ] || bad "--filter needs a pattern"; shift ;;
    *) bad "unknown argument '$1'" ;;
  esac
done
runs=$((10#$runs)) busy=$((10#$busy))

# The README's command with the settings .ci/run gives it, and the optimised
# suite as .ci/run builds it, its cases at twice the cores.
timeout=1200
readme_cmd=(env ENGINE_UNITY_BUILD=ON ENGINE_LINE_TABLES=ON 'ENGINE_TEST_EXCLUDE_LABEL=^(shell|tools)-play$'
            "ENGINE_TEST_TIMEOUT=$timeout")
[ -n "$filter" ] && readme_cmd+=("ENGINE_TEST_REGEX=$filter")
readme_cmd+=(bash scripts/run-tests.sh)
configure_cmd=(cmake --preset ci -DENGINE_TEST_OPTIMISE=OFF -DENGINE_BENCH_OPTIMISE=OFF)
build_cmd=(cmake --build build-ci -- -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}")
suite_cmd=(env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
           ctest --test-dir build-ci --output-on-failure -j"$((2 * cores))" --timeout "$timeout")
[ -n "$filter" ] && suite_cmd+=(-R "$filter")

show() { printf '%q ' "$@" | sed 's/ $//'; echo; }
if [ "$dry" = 1 ]; then
  echo "$cores cores, $busy busy loops, $runs runs; each run:"
  printf '  '; show "${readme_cmd[@]}"
  printf '  '; show "${configure_cmd[@]}"
  printf '  '; show "${build_cmd[@]}"
  printf '  '; show "${suite_cmd[@]}"
  exit 0
fi

logs=build-overload-logs
busy_pids=()
sampler_pid=
step_pid=
cleanup() {
  local rc=$? p
  # The step and the load sampler have process groups of their own.
  [ -n "$step_pid" ] && kill -- -"$step_pid" 2>/dev/null
  [ -n "$sampler_pid" ] && kill -- -"$sampler_pid" 2>/dev/null
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null; done
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Runs a step in a process group of its own, its output into a log; waiting
# for it in the background leaves an interrupt free to end it.
step() {
  local log=$1 rc=0
  shift
  set -m
  "$@" </dev/null >"$log" 2>&1 &
  step_pid=$!
  set +m
  wait "$step_pid" || rc=$?
  step_pid=
  return "$rc"
}
optimised() {
  "${configure_cmd[@]}" >/dev/null && "${build_cmd[@]}" && "${suite_cmd[@]}"
}

# What a step's log says: "P passed, F failed" from ctest's summary, then the
# failed cases (or the failed build steps when it did not reach its tests).
results() {
  local log=$1 rc=$2
  awk -v rc="$rc" '
    match($0, /[0-9]+ tests failed out of [0-9]+/) {
      split(substr($0, RSTART, RLENGTH), w, " "); failed = w[1]; total = w[6]; summary = 1
    }
    /^No tests were found/ { none = 1 }
    /^The following tests FAILED:/ { list = 1; next }
    list && /^[ \t]+[0-9]+ - / { sub(/^[ \t]+[0-9]+ - /, ""); cases[++n] = $0; next }
    { list = 0 }
    /^FAILED: / { steps[++m] = substr($0, 9) }
    END {
      if (summary) printf "%d passed, %d failed", total - failed, failed
      else if (none) printf "no test ran"
      else printf "did not reach its tests"
      if (rc != 0) printf " (exit status %d)", rc
      print ""
      for (i = 1; i <= n; i++) print "      failed: " cases[i]
      if (!summary) for (i = 1; i <= m && i <= 20; i++) print "      build step failed: " steps[i]
    }' "$log"
}

rm -rf "$logs" && mkdir -p "$logs"
for ((i = 0; i < busy; i++)); do
  # (each also ends when this script is gone, killed in a way no trap sees)
  bash -c 'while kill -0 "$1" 2>/dev/null; do for ((n = 0; n < 200000; n++)); do :; done; done' _ $$ \
    </dev/null >/dev/null 2>&1 &
  busy_pids+=($!)
done
echo "overload: $cores cores, $busy busy loops, $runs runs; logs in $logs/"

failed_runs=0
for ((run = 1; run <= runs; run++)); do
  t0=$SECONDS
  loadlog=$logs/run-$run-load.txt
  set -m
  # The one-minute load average every 5 s (while this script lives).
  (while kill -0 $$ 2>/dev/null; do read -r l _ </proc/loadavg; echo "$l"; sleep 5; done) >"$loadlog" &
  sampler_pid=$!
  set +m
  echo "run $run of $runs: the README's test command ..."
  readme_rc=0; step "$logs/run-$run-readme.log" "${readme_cmd[@]}" || readme_rc=$?
  echo "run $run of $runs: the optimised suite ..."
  suite_rc=0; step "$logs/run-$run-optimised.log" optimised || suite_rc=$?
  kill -- -"$sampler_pid" 2>/dev/null || true
  wait "$sampler_pid" 2>/dev/null || true
  sampler_pid=
  load=$(awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 } { sum += $1 }
              END { if (NR) printf "%.1f-%.1f (mean %.1f)", lo, hi, sum / NR; else print "not read" }' "$loadlog")
  readme=$(results "$logs/run-$run-readme.log" "$readme_rc")
  suite=$(results "$logs/run-$run-optimised.log" "$suite_rc")
  verdict=passed
  # (a step passed when it ran tests, none failed and it ended with status 0)
  clean='^[0-9]+ passed, 0 failed$'
  if ! [[ "${readme%%$'\n'*}" =~ $clean && "${suite%%$'\n'*}" =~ $clean ]]; then
    verdict=FAILED
    failed_runs=$((failed_runs + 1))
  fi
  echo "run $run of $runs $verdict: $cores cores, $busy busy loops, one-minute load $load, $((SECONDS - t0)) s"
  echo "  README test command: $readme"
  echo "  optimised suite:     $suite"
done
if [ "$failed_runs" -gt 0 ]; then
  echo "overload: $failed_runs of $runs runs FAILED"
  exit 1
fi
echo "overload: all $runs runs passed"
