#!/usr/bin/env bash
# Runs the README's test command and CI's optimised suite while busy loops of
# this script's own keep every core busy, several times in a row: a test whose
# result depends on the machine's speed fails here rather than now and then in CI.
# With --side-by-side it runs instead each test program that starts threads or
# processes many times at once, at a low priority, beside the busy loops.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ccache-env.sh

usage() {
  cat <<'EOF'
usage: scripts/overload-tests.sh [--runs N] [--busy N | --load N] [--filter REGEX] [--dry-run]
       scripts/overload-tests.sh --side-by-side [--copies N] [--program NAME[=FILTER]]...
                                 [--runs N] [--busy N | --load N] [--dry-run]
  --runs N        runs (rounds) in a row (default 3)
  --busy N        busy loops kept running beside the tests (default: one per core)
  --load N        N busy loops a core (--load 4: four a core)
  --filter REGEX  run only the test cases whose names match (ctest -R), in both suites
  --side-by-side  run test programs, not the suites: each round starts N copies
                  of a program at once (at nice 10), then those of the next
  --copies N      copies side by side (default 16)
  --program NAME[=FILTER]
                  a test program of the sanitizer build (test_sound), with a
                  gtest filter for its cases (test_sound='SoundClient.*');
                  may be given again. Default: every test program that starts
                  threads or processes, whole
  --dry-run       print what each run would do, and run nothing
  -h, --help      print this text
Each run builds and runs the README's test command (bash scripts/run-tests.sh
with CI's settings) and CI's optimised suite (preset ci as .ci/run builds it,
ctest at twice the cores), then prints the cores, the load average seen, and
the passes and failures with the failed cases' names. Side by side, the
programs are built as the README's command builds them, and each round
prints for each program the processes that passed and the failed cases.
Logs: build-overload-logs/.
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
side=0
copies=16
programs=()
count() {  # option value: a whole number of at least $3
  if ! [[ "$2" =~ ^[0-9]+$ ]] || [ "$((10#$2))" -lt "$3" ]; then
    bad "$1 needs a whole number of at least $3, not '$2'"
  fi
}
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --dry-run) dry=1; shift ;;
    --side-by-side) side=1; shift ;;
    --runs|--busy|--load|--filter|--copies|--program)
      [ $# -ge 2 ] || bad "$1 needs a value"
      set -- "$1=$2" "${@:3}" ;;
    --runs=*) runs=${1#*=}; count --runs "$runs" 1; shift ;;
    --busy=*) busy=${1#*=}; count --busy "$busy" 0; shift ;;
    --load=*) busy=${1#*=}; count --load "$busy" 0; busy=$((10#$busy * cores)); shift ;;
    --copies=*) copies=${1#*=}; count --copies "$copies" 1; shift ;;
    --program=*)
      p=${1#*=}
      [[ "${p%%=*}" =~ ^test_[a-z0-9]+$ ]] || bad "--program needs a test program's name (test_...), not '${p%%=*}'"
      programs+=("$p"); shift ;;
    --filter=*) filter=${1#*=}; [ -n "$filter" ] || bad "--filter needs a pattern"; shift ;;
    *) bad "unknown argument '$1'" ;;
  esac
done
runs=$((10#$runs)) busy=$((10#$busy)) copies=$((10#$copies))
[ "$side" = 1 ] && [ -n "$filter" ] && bad "--filter is for the suites; give a program's cases as --program NAME=FILTER"
[ "$side" = 0 ] && [ ${#programs[@]} -gt 0 ] && bad "--program needs --side-by-side"

# The test programs that start threads or processes: those whose sources do.
if [ "$side" = 1 ] && [ ${#programs[@]} -eq 0 ]; then
  for d in tests/*/; do
    name=$(basename "$d")
    case "$name" in fixtures|support) continue ;; esac
    if grep -qlE 'std::(thread|async|jthread)|fork\(|StartProcess|std::system\(|popen\(|pthread_create' "$d"*.cpp "$d"*.h 2>/dev/null; then
      programs+=("test_$name")
    fi
  done
fi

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
# Side by side: the programs built as the README's command builds them.
side_build_cmd=(env ENGINE_UNITY_BUILD=ON ENGINE_LINE_TABLES=ON ENGINE_TEST_BUILD_ONLY=1
                "ENGINE_TEST_TARGETS=${programs[*]%%=*}" bash scripts/run-tests.sh)
side_env=(env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy UBSAN_OPTIONS=print_stacktrace=1)
if [ "$dry" = 1 ] && [ "$side" = 1 ]; then
  echo "$cores cores, $busy busy loops, $runs rounds of $copies copies side by side at nice 10; first:"
  printf '  '; show "${side_build_cmd[@]}"
  for p in "${programs[@]}"; do
    name=${p%%=*} cases=
    [ "$p" != "$name" ] && cases=--gtest_filter=${p#*=}
    printf '  %d x ' "$copies"; show nice -n 10 "${side_env[@]}" "build-asan/tests/$name" ${cases:+"$cases"}
  done
  exit 0
fi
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
pids=()  # the test programs running side by side
sampler_pid=
step_pid=
cleanup() {
  local rc=$? p
  # The step and the load sampler have process groups of their own.
  [ -n "$step_pid" ] && kill -- -"$step_pid" 2>/dev/null
  [ -n "$sampler_pid" ] && kill -- -"$sampler_pid" 2>/dev/null
  for p in "${busy_pids[@]}" "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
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
# The one-minute load average every 5 s into a file (while this script
# lives), in a process group of its own; load_seen ends it and sets load to
# the lowest, highest and mean it read.
sample_load() {
  loadlog=$1
  set -m
  (while kill -0 $$ 2>/dev/null; do read -r l _ </proc/loadavg; echo "$l"; sleep 5; done) >"$loadlog" &
  sampler_pid=$!
  set +m
}
load_seen() {
  kill -- -"$sampler_pid" 2>/dev/null || true
  wait "$sampler_pid" 2>/dev/null || true
  sampler_pid=
  load=$(awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 } { sum += $1 }
              END { if (NR) printf "%.1f-%.1f (mean %.1f)", lo, hi, sum / NR; else print "not read" }' "$loadlog")
}

# What a step's log says: "P passed, F failed" from ctest's summary, then the
# failed tests, each with its failed cases (scripts/failures.awk), or the
# failed build steps when it did not reach its tests.
results() {
  local log=$1 rc=$2
  awk -v rc="$rc" '
    match($0, /[0-9]+ tests failed out of [0-9]+/) {
      split(substr($0, RSTART, RLENGTH), w, " "); failed = w[1]; total = w[6]; summary = 1
    }
    /^No tests were found/ { none = 1 }
    END {
      if (summary) printf "%d passed, %d failed", total - failed, failed
      else if (none) printf "no test ran"
      else printf "did not reach its tests"
      if (rc != 0) printf " (exit status %d)", rc
      print ""
    }' "$log"
  awk -f scripts/failures.awk "$log" | awk '/^  / || !seen[$0]++' | awk '
    /^test / { print "      failed: " substr($0, 6); next }
    /^  case / { print "        case " substr($0, 8); next }
    /^build step / && n++ < 20 { print "      " $0 }'
}

rm -rf "$logs" && mkdir -p "$logs"
for ((i = 0; i < busy; i++)); do
  # (each also ends when this script is gone, killed in a way no trap sees)
  bash -c 'while kill -0 "$1" 2>/dev/null; do for ((n = 0; n < 200000; n++)); do :; done; done' _ $$ \
    </dev/null >/dev/null 2>&1 &
  busy_pids+=($!)
done
if [ "$side" = 1 ]; then
  echo "overload: $cores cores, $busy busy loops, $runs rounds of $copies copies side by side; logs in $logs/"
else
  echo "overload: $cores cores, $busy busy loops, $runs runs; logs in $logs/"
fi

# Side by side: each round starts the copies of a program at once, waits for
# them all, then those of the next program.
if [ "$side" = 1 ]; then
  echo "building: ${programs[*]%%=*} ..."
  if ! step "$logs/side-build.log" "${side_build_cmd[@]}"; then
    echo "overload: the build failed (its log: $logs/side-build.log)"
    tail -n 20 "$logs/side-build.log"
    exit 1
  fi
  declare -A passed=() total=()
  failed_rounds=0
  for ((run = 1; run <= runs; run++)); do
    t0=$SECONDS
    sample_load "$logs/round-$run-load.txt"
    round_ok=1
    for p in "${programs[@]}"; do
      name=${p%%=*} cases=()
      [ "$p" != "$name" ] && cases=("--gtest_filter=${p#*=}")
      pids=()
      for ((c = 1; c <= copies; c++)); do
        nice -n 10 "${side_env[@]}" "build-asan/tests/$name" "${cases[@]}" </dev/null \
          >"$logs/round-$run-$name-$c.log" 2>&1 &
        pids+=($!)
      done
      ok=0
      failed_cases=()
      for c in "${!pids[@]}"; do
        if wait "${pids[$c]}"; then
          ok=$((ok + 1))
        else
          log=$logs/round-$run-$name-$((c + 1)).log
          # (the failed cases, or the one running when the program ended)
          failed_cases+=("$(awk '/^\[ RUN      \] / { r = $4 } /^\[       OK \] |^\[  SKIPPED \] / { r = "" }
            /^\[  FAILED  \] / && !/ tests?, listed below/ { if (!seen[$4]++) f = f " " $4; r = "" }
            END { if (r != "") f = f " " r " (did not end)"; print substr(f, 2) }' "$log")")
        fi
      done
      passed[$name]=$((${passed[$name]:-0} + ok))
      total[$name]=$((${total[$name]:-0} + copies))
      echo "round $run of $runs: $name $ok of $copies passed"
      for f in "${failed_cases[@]}"; do echo "      failed: ${f:-(no case named)}"; done
      [ "$ok" -eq "$copies" ] || round_ok=0
    done
    load_seen
    [ "$round_ok" = 1 ] || failed_rounds=$((failed_rounds + 1))
    echo "round $run of $runs: $cores cores, $busy busy loops, one-minute load $load, $((SECONDS - t0)) s"
  done
  for p in "${programs[@]}"; do
    name=${p%%=*}
    echo "overload: $name ${passed[$name]} of ${total[$name]} processes passed"
  done
  if [ "$failed_rounds" -gt 0 ]; then
    echo "overload: $failed_rounds of $runs rounds FAILED"
    exit 1
  fi
  echo "overload: all $runs rounds passed"
  exit 0
fi

failed_runs=0
for ((run = 1; run <= runs; run++)); do
  t0=$SECONDS
  sample_load "$logs/run-$run-load.txt"
  echo "run $run of $runs: the README's test command ..."
  readme_rc=0; step "$logs/run-$run-readme.log" "${readme_cmd[@]}" || readme_rc=$?
  echo "run $run of $runs: the optimised suite ..."
  suite_rc=0; step "$logs/run-$run-optimised.log" optimised || suite_rc=$?
  load_seen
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
