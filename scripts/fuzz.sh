#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time, starting from the kept inputs of fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Prints the executions of each target and every finding. Findings (crashes,
# sanitizer reports, hangs over the per-input timeout, failed checks) are
# saved in build-fuzz/findings/<target>/; keep each one in
# fuzz/corpus/<target>/ once it is fixed. New inputs that reach new code
# collect in build-fuzz/corpus/<target>/ (not committed). Exit code 1 when
# any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true
case $seconds in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds per target] [target ...]" >&2; exit 2 ;;
esac
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(parse_number config markup host_record answers bank_files)
fi

"$root/scripts/install-deps.sh"

build=$root/build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUELM_FUZZ=ON -DQUELM_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

# Inputs bigger than the default only where a file of several pages is the input.
max_len_for() {
  case $1 in
    bank_files) echo 65536 ;;
    host_record) echo 4096 ;;
    *) echo 1024 ;;
  esac
}

failed=0
summary=()
for t in "${targets[@]}"; do
  binary=$build/bin/fuzz_$t
  work=$build/corpus/$t
  findings=$build/findings/$t
  log=$build/fuzz_$t.log
  mkdir -p "$work" "$findings"
  echo "== $t: $seconds s"
  rc=0
  # A per-input timeout of 10 s makes an endless loop a finding, not a stall.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$binary" "$work" "$root/fuzz/corpus/$t" -max_total_time="$seconds" \
    -max_len="$(max_len_for "$t")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    failed=1
    artifact=$(sed -n 's/.*Test unit written to //p' "$log" | tail -1)
    summary+=("$t: ${execs:-?} executions (${rate:-?}/s), FINDING: ${artifact:-see $log}")
    echo "-- $t found something (log $log):"
    grep -E "ERROR|fuzz check failed|SUMMARY|runtime error|timeout" "$log" | head -20 || true
  else
    summary+=("$t: ${execs:-?} executions (${rate:-?}/s), no findings")
  fi
done

echo "== fuzzing summary ($seconds s per target)"
for line in "${summary[@]}"; do echo "$line"; done
exit "$failed"
