#!/usr/bin/env bash
# The dialogs over records.json in the real interface (offscreen), each next to the load in
# the same process: the data profile of all records to the painted table, and the comparison
# against a copy with 1 % of its records changed, added or removed to the first painted
# differences.
#   bash bench/dialogs_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:-build}
runs=${2:-3}
data=/tmp/jsonbench
here=$(dirname "$0")
[ -f "$data/records.json" ] || python3 "$here/gen_synthetic.py" --out "$data" --only records
[ -f "$data/records-1pct.json" ] || python3 "$here/gen_compare_copy.py" "$data/records.json" "$data/records-1pct.json"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp}
for _ in $(seq "$runs"); do
    "$build/bench/profile_view" "$data/records.json"
    "$build/bench/compare_view" "$data/records.json" "$data/records-1pct.json"
done
