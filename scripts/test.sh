#!/usr/bin/env bash
# Builds Quelm and runs every test, twice: a plain build (build-test) and one
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), both with
# the fault hooks of the crash trials. First a build with the defaults
# (build-default), the one a sysop installs, shows that it has no hooks and
# installs. build/ stays the sysop's own. Installs what a fresh Debian
# machine lacks first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DQUELM_BENCH=OFF -DQUELM_TEST_HOOKS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
}

echo "== default build: what a sysop installs has no fault hooks, installs and packages"
cmake -S "$root" -B "$root/build-default" -DQUELM_BENCH=OFF -DQUELM_TEST_HOOKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-default" -j"$jobs" --target quelm qmedit qmpurge qmtool tools_hooks_off_tests program_tests
(cd "$root/build-default" && ctest --output-on-failure -R '^(FaultHooksOff|InstallTest|PackageTest)\.' --no-tests=error)
echo "== plain build"
run_suite "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUELM_SANITIZE=ON
echo "== fuzzing, a few seconds per target"
"$root/scripts/fuzz.sh" "${QUELM_CI_FUZZ_SECONDS:-3}"
