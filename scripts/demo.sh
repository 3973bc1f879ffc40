#!/usr/bin/env bash
# Builds Quelm and runs the door for a sample caller in local mode, on a scratch
# copy of the sample configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DQUELM_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc 2>/dev/null || echo 2)"
if [ ! -x "$root/build/bin/quelm" ]; then
  echo "The door is not built yet: build/bin/quelm is still missing."
  exit 1
fi
