#!/usr/bin/env bash
# The viewer's figures, each next to its reference from the same run:
#   open records.json to the first painted tree (editor_open) vs voxtrel-cli bench-load,
#   alternating, fresh processes, medians of RUNS;
#   a 1.2 GB concatenated file through the host's compact parse (time and peak memory);
#   row-model windows deep inside huge documents (Google Benchmark);
#   paint times of scripted wheel scrolling and thumb dragging.
#
#   bench/editor_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
data=${VOXTREL_BENCH_DATA:-/tmp/jsonbench}
[ -f "$data/records.json" ] || python3 bench/gen_synthetic.py --out "$data" --only records
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target voxtrel-cli editor_open editor_rowmodel >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
load=() open=()
for _ in $(seq "$runs"); do
    load+=("$("$build/cli/voxtrel-cli" bench-load "$data/records.json" | sed -n 's/^load \([0-9.]*\) s.*/\1/p')")
    open+=("$("$build/bench/editor_open" "$data/records.json" 2>/dev/null | sed -n 's/^open to first paint \([0-9.]*\) s.*/\1/p')")
done
l=$(printf '%s\n' "${load[@]}" | median)
o=$(printf '%s\n' "${open[@]}" | median)
echo "records.json: open to first paint ${o} s, bench-load ${l} s, ratio $(awk -v a="$o" -v b="$l" 'BEGIN {printf "%.2f", a / b}')"

big=/tmp/voxtrel-editorbench/big.json
if [ ! -f "$big" ]; then
    mkdir -p "$(dirname "$big")"
    for _ in 1 2 3 4 5 6; do cat "$data/records.json"; done > "$big"
fi
echo "1.2 GB through the compact parse:"
"$build/bench/editor_open" "$big" 2>/dev/null | grep '^open'

"$build/bench/editor_rowmodel" 2>/dev/null | grep -E '^(window|last)'
"$build/bench/editor_open" "$data/records.json" --scroll 2>/dev/null | grep -E '^(wheel|thumb)'
