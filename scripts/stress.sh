#!/usr/bin/env bash
# Reliability run: load on eight nodes at once, crashes at random moments,
# damaged account files through every program, and fuzzed input, each
# bounded in time; a summary of the figures at the end.
#
#   scripts/stress.sh [--short | --long] [--parts load,crash,damage,fuzz]
#                     [--seed N] [--build DIR]
#
# Default: a few minutes in all (8 nodes x 200 calls, 300 crash trials, 400
# damaged pairs, 10 s per fuzz target). --short is the form every CI run
# makes (8 x 10 calls, 30 trials, 12 pairs, 3 s per target); --long runs for
# about half an hour (8 x 2500 calls, 10000 trials, 4000 pairs, 120 s per
# target). Builds into build-test/, the plain build of scripts/test.sh
# (reused when it is there), or DIR; never into build/, the sysop's own.
# Exit code 1 when any part failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=default
parts=load,crash,damage,fuzz
seed=$(date +%s)
build=$root/build-test
while [ $# -gt 0 ]; do
  case $1 in
    --short) mode=short ;;
    --long) mode=long ;;
    --parts) parts=${2:?--parts needs a list}; shift ;;
    --seed) seed=${2:?--seed needs a number}; shift ;;
    --build) build=$(realpath -m "${2:?--build needs a directory}"); shift ;;
    -h | --help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1 (try --help)" >&2; exit 2 ;;
  esac
  shift
done
case $seed in '' | *[!0-9]*) echo "--seed needs a number" >&2; exit 2 ;; esac

# rounds and calls per node per round, crash trials and their bound in
# seconds, fuzzing seconds per target; the load's own bound in seconds.
case $mode in
  short) rounds=1; calls=10; trials=30; trial_seconds=60; fuzz_seconds=3; load_bound=300; pairs=12 ;;
  default) rounds=4; calls=50; trials=300; trial_seconds=150; fuzz_seconds=10; load_bound=600; pairs=400 ;;
  long) rounds=10; calls=250; trials=10000; trial_seconds=900; fuzz_seconds=120; load_bound=3600; pairs=4000 ;;
esac
want() { [[ ",$parts," == *",$1,"* ]]; }

"$root/scripts/install-deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DQUELM_BENCH=OFF -DQUELM_TEST_HOOKS=ON >/dev/null
else
  # A build folder made for other runs may lack the hooks the crash trials need.
  cmake "$build" -DQUELM_TEST_HOOKS=ON >/dev/null
fi
targets=(quelm qmtool qmpurge qmedit)
want load && targets+=(quelm_load)
want damage && targets+=(quelm_damage)
want crash && targets+=(crash_trials)
echo "== build (${targets[*]})"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

report=$build/stress-report.txt
: >"$report"
failed=()
results=()

if want load; then
  echo "== load: 8 nodes x $rounds rounds x $calls calls, seed $seed"
  rc=0
  timeout --kill-after=10 "$load_bound" "$build/bin/quelm_load" --rounds "$rounds" --calls "$calls" \
    --seed "$seed" --bin "$build/bin" | tee -a "$report" || rc=$?
  [ "$rc" -eq 0 ] || failed+=("load (exit code $rc)")
  results+=("load: $(grep -E '^load: (PASS|FAIL)' "$report" | tail -1 | cut -d' ' -f2 || true)")
fi

if want crash; then
  echo "== crash: $trials trials, at most $trial_seconds s"
  rc=0
  timeout --kill-after=10 $((trial_seconds + 120)) "$build/bin/crash_trials" --trials "$trials" \
    --seconds "$trial_seconds" --seed "$seed" --bin "$build/bin" --report "$build/crash-report.md" || rc=$?
  [ "$rc" -eq 0 ] || failed+=("crash (exit code $rc)")
  [ -f "$build/crash-report.md" ] && cat "$build/crash-report.md" >>"$report"
  results+=("crash: exit code $rc")
fi

if want damage; then
  echo "== damage: $pairs damaged pairs through every program, seed $seed"
  rc=0
  timeout --kill-after=10 $((pairs * 2 + 300)) "$build/bin/quelm_damage" --pairs "$pairs" --seed "$seed" \
    --bin "$build/bin" | tee -a "$report" || rc=$?
  [ "$rc" -eq 0 ] || failed+=("damage (exit code $rc)")
  results+=("damage: exit code $rc")
fi

if want fuzz; then
  echo "== fuzz: $fuzz_seconds s per target"
  rc=0
  # Each target runs for its seconds; building the fuzz tree comes first.
  timeout --kill-after=10 $((fuzz_seconds * 12 + 900)) "$root/scripts/fuzz.sh" "$fuzz_seconds" \
    >"$build/fuzz-summary.txt" 2>&1 || rc=$?
  # Its findings and progress here; its summary comes with the others below.
  grep -vE '^\[[0-9]+/[0-9]+\]' "$build/fuzz-summary.txt" | sed '/^== fuzzing summary/,$d' || true
  sed -n '/^== fuzzing summary/,$p' "$build/fuzz-summary.txt" >>"$report"
  [ "$rc" -eq 0 ] || failed+=("fuzz (exit code $rc)")
  results+=("fuzz: exit code $rc")
fi

echo
echo "== stress summary ($mode, seed $seed; the whole report is in $report)"
grep -E '^load: ' "$report" | grep -vE '^load: (PASS|FAIL)$|^load: round ' || true
grep -E '^\| all |^[0-9]+ trials in' "$report" || true
sed -n '/^== fuzzing summary/,$p' "$report" | tail -n +2 || true
for r in "${results[@]}"; do echo "$r"; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all parts held"
