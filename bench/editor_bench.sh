#!/usr/bin/env bash
# The viewer's figures, each next to its reference from the same run:
#   open records.json to the first painted tree (editor_open) vs voxtrel-cli bench-load,
#   alternating, fresh processes, medians of RUNS: both times, both peaks (MiB and times the
#   file size) and the ratios;
#   the same pair once over a 1.2 GB file of six concatenated copies;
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
# "seconds peak-MiB" of one fresh process each.
load_figures() { "$build/cli/voxtrel-cli" bench-load "$1" | sed -n 's/^load \([0-9.]*\) s.*peak \([0-9.]*\) MiB.*/\1 \2/p'; }
open_figures() {
    "$build/bench/editor_open" "$1" 2>/dev/null | sed -n 's/^open to first paint \([0-9.]*\) s *peak \([0-9.]*\) MiB.*/\1 \2/p'
}

# compare FILE RUNS: the two side by side, alternating.
compare() {
    local file=$1 n=$2 t p
    local load_t=() load_p=() open_t=() open_p=()
    for _ in $(seq "$n"); do
        read -r t p < <(load_figures "$file")
        load_t+=("$t") load_p+=("$p")
        read -r t p < <(open_figures "$file")
        open_t+=("$t") open_p+=("$p")
    done
    local mib lt lp ot op
    mib=$(stat -c %s "$file" | awk '{printf "%.1f", $1 / 1048576}')
    lt=$(printf '%s\n' "${load_t[@]}" | median)
    lp=$(printf '%s\n' "${load_p[@]}" | median)
    ot=$(printf '%s\n' "${open_t[@]}" | median)
    op=$(printf '%s\n' "${open_p[@]}" | median)
    echo "$(basename "$file") ($mib MiB), medians of $n:"
    awk -v ot="$ot" -v op="$op" -v lt="$lt" -v lp="$lp" -v f="$mib" 'BEGIN {
        printf "  open to first paint  %.3f s  peak %.1f MiB = %.2fx file\n", ot, op, op / f
        printf "  bench-load           %.3f s  peak %.1f MiB = %.2fx file\n", lt, lp, lp / f
        printf "  open / bench-load    time %.2fx  peak %.2fx\n", ot / lt, op / lp
    }'
}

compare "$data/records.json" "$runs"

big=/tmp/voxtrel-editorbench/big.json
if [ ! -f "$big" ]; then
    mkdir -p "$(dirname "$big")"
    for _ in 1 2 3 4 5 6; do cat "$data/records.json"; done > "$big"
fi
compare "$big" 1

"$build/bench/editor_rowmodel" 2>/dev/null | grep -E '^(window|last)'
"$build/bench/editor_open" "$data/records.json" --scroll 2>/dev/null | grep -E '^(expand|wheel|thumb)'
