#!/usr/bin/env bash
# Builds Quelm and runs the door for a sample caller in local mode, on a scratch
# copy of the sample configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
"$root/scripts/install-deps.sh"
# The plain build a sysop installs (a build/ configured with the test hooks
# before becomes one without).
cmake -S "$root" -B "$root/build" -DQUELM_BENCH=OFF -DQUELM_TEST_HOOKS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc 2>/dev/null || echo 2)" --target quelm qmtool

# A scratch node: the sample configuration (its paths are relative, so the
# door's files land here) and the last-user record of a caller on task 1.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelm-demo.XXXXXX")
cp "$root/examples/quelm.ini" "$scratch/quelm.ini"
cd "$scratch"
export QUELM="$scratch/quelm.ini"
# The door needs TZ set (any zone: it counts the call's end on the UTC clock).
export TZ="${TZ:-UTC}"

caller="Sam Sample"
"$root/build/bin/qmtool" caller --task 1 --name "$caller" --minutes 60 >/dev/null

cat <<TEXT

The door is about to start for "$caller", a new caller with 60 minutes left
in the call, on this terminal in local mode. Its first screen clears this one,
so read this first:

  d and Enter   deposit: then the minutes and Enter (the prompt shows how many
                you may: the day's limit of the Normal class, 30, and never
                the last 2 minutes of the call)
  w and Enter   withdraw: then the minutes and Enter
  h and Enter   help; Enter brings the status screen back
  e and Enter   leave: the account and the last-user record are written back

Keys show as they are typed; there is no line editing.
TEXT
# Wait for the reader, but only where someone can answer: without a
# terminal on standard input the door starts at once (and its keys come
# from there).
if [ -t 0 ]; then
  printf '%s' "Press Enter to start the door... "
  read -r _ || true
fi
set +e
"$root/build/bin/quelm" -K -T1
code=$?
set -e
echo
echo "The door ended with exit code $code."
echo "Its files are in $scratch: the log Quelm01.Log, the account files"
echo "QUELM.DAT and QUELM.NDX (after a deposit or withdrawal) and Lastus01.Dat."
