#!/bin/sh
# Import of N accounts from CSV and a listing of them in name order: qmtool
# (import, then list --csv) side by side with the sqlite3 shell (.import
# into a table whose primary key is the name, then a select in name order),
# on the same CSV in the same run. Prints both times and their ratio.
#
#   tools/bench/import_bench.sh [N] [QMTOOL]
#     N        accounts, default 200000
#     QMTOOL   the program, default build/bin/qmtool
set -eu

N=${1:-200000}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
QMTOOL=${2:-$ROOT/build/bin/qmtool}
if [ ! -x "$QMTOOL" ]; then
  echo "import_bench: build qmtool first (cmake --build build --target qmtool)" >&2
  exit 2
fi
if ! command -v sqlite3 >/dev/null 2>&1; then
  echo "import_bench: installing the sqlite3 shell" >&2
  apt-get update -qq >/dev/null && apt-get install -y -qq sqlite3 >/dev/null
fi

WORK=$(mktemp -d /tmp/quelm-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT INT TERM
mkdir "$WORK/data"

# Distinct names in no particular order: i * 7919 mod 1000003 is a
# permutation, since 1000003 is prime.
awk -v n="$N" 'BEGIN {
  split("Anna Bert Cleo Dora Emil Fritz Greta Hugo Ida Jan Karl Lena Max Nora Otto Paul", first, " ");
  print "name,last_use,deposited_today,withdrawn_today,balance";
  for (i = 1; i <= n; i++) {
    k = (i * 7919) % 1000003;
    printf "%s Caller%07d,2024-%02d-%02d %02d:%02d:%02d.%02d,%d,%d,%d\n",
           first[1 + k % 16], k, 1 + k % 12, 1 + k % 28, k % 24, k % 60, (k * 7) % 60, k % 100,
           k % 30, k % 20, k % 5000 - 1000;
  }
}' > "$WORK/accounts.csv"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

t0=$(now)
"$QMTOOL" import "$WORK/accounts.csv" --data "$WORK/data" >/dev/null
t1=$(now)
"$QMTOOL" list --csv --data "$WORK/data" > "$WORK/qmtool-list.csv"
t2=$(now)

sqlite3 "$WORK/accounts.db" <<SQL
CREATE TABLE accounts (name TEXT PRIMARY KEY, last_use TEXT, deposited_today INTEGER,
                       withdrawn_today INTEGER, balance INTEGER);
.mode csv
.import --skip 1 $WORK/accounts.csv accounts
SQL
t3=$(now)
sqlite3 "$WORK/accounts.db" <<SQL > "$WORK/sqlite-list.csv"
.mode csv
.headers on
SELECT rowid AS record, * FROM accounts ORDER BY name;
SQL
t4=$(now)

rows_q=$(($(wc -l < "$WORK/qmtool-list.csv") - 1))
rows_s=$(($(wc -l < "$WORK/sqlite-list.csv") - 1))
if [ "$rows_q" -ne "$N" ] || [ "$rows_s" -ne "$N" ]; then
  echo "import_bench: listed $rows_q (qmtool) and $rows_s (sqlite3) rows, expected $N" >&2
  exit 1
fi

q_import=$(elapsed "$t0" "$t1"); q_list=$(elapsed "$t1" "$t2"); q_total=$(elapsed "$t0" "$t2")
s_import=$(elapsed "$t2" "$t3"); s_list=$(elapsed "$t3" "$t4"); s_total=$(elapsed "$t2" "$t4")
echo "$N accounts        import   list --csv   total (seconds)"
printf "qmtool         %10s %12s %8s\n" "$q_import" "$q_list" "$q_total"
printf "sqlite3 shell  %10s %12s %8s\n" "$s_import" "$s_list" "$s_total"
awk -v q="$q_total" -v s="$s_total" 'BEGIN { printf "ratio qmtool / sqlite3: %.2f\n", q / s }'
