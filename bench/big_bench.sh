#!/usr/bin/env bash
# Multi-gigabyte files, each figure next to its reference from the same run:
#   the per-byte time of records.json's bare load (voxtrel-cli bench-load, median of RUNS);
#   open to the first painted tree (editor_open) of a 5 GB file in three forms (one root
#   array, concatenated values, JSON Lines): time per byte against the reference, peak
#   memory against the file;
#   expand all on the array, then wheel steps and a thumb drag to the end: paint per frame;
#   an edit of one value: the memory its undo step holds; the save that follows against cp
#   (and cp with sync) of the same file, and the peak memory before and after the save;
#   plain search over the array (load not counted) against grep -c;
#   the bare load's peak on wide.json and records.jsonl.
# The 5 GB inputs are made by bench/gen_big.py when missing (about 15 GB of disk).
#
#   bench/big_bench.sh [BUILD_DIR] [RUNS] [COPIES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
copies=${3:-25}
data=${VOXTREL_BENCH_DATA:-/tmp/jsonbench}
python3 bench/gen_big.py --out "$data" --copies "$copies" >/dev/null
[ -f "$data/wide.json" ] || python3 bench/gen_synthetic.py --out "$data" --only wide
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target voxtrel-cli editor_open search_engine >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cli="$build/cli/voxtrel-cli"
open_bin="$build/bench/editor_open"
out=$(mktemp -d "$data/big-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
size_of() { stat -c %s "$1"; }
load_line() { "$cli" bench-load "$1" | sed -n 's/^load \([0-9.]*\) s.*peak \([0-9.]*\) MiB.*/\1 \2/p'; }

echo "$(nproc) cores;$(uptime | sed 's/.*load/ load/')"
ref_t=()
for _ in $(seq "$runs"); do read -r t _ < <(load_line "$data/records.json"); ref_t+=("$t"); done
ref=$(printf '%s\n' "${ref_t[@]}" | median)
ref_ns=$(awk -v t="$ref" -v b="$(size_of "$data/records.json")" 'BEGIN {printf "%.4f", t * 1e9 / b}')
echo "reference: bench-load records.json ${ref} s (median of $runs) = ${ref_ns} ns/byte"

for f in big-array.json big-concat.json big.jsonl; do
    file="$data/$f"
    line=$("$open_bin" "$file" 2>/dev/null | grep '^open to first paint')
    t=$(echo "$line" | sed -n 's/^open to first paint \([0-9.]*\) s.*/\1/p')
    awk -v t="$t" -v b="$(size_of "$file")" -v r="$ref_ns" -v l="$line" -v f="$f" 'BEGIN {
        ns = t * 1e9 / b
        printf "%-16s %s\n                 %.4f ns/byte = %.2fx the reference per byte\n", f, l, ns, ns / r }'
done

echo "browsing big-array.json (expand all, then to the end):"
"$open_bin" "$data/big-array.json" --scroll 2>/dev/null | grep -E '^(expand|wheel|thumb|rows)'

echo "edit and save big-array.json:"
"$open_bin" "$data/big-array.json" --edit-save "$out/saved.json" 2>/dev/null | grep -E '^(edit|save)'
rm -f "$out/saved.json"
s=$(date +%s.%N); cp "$data/big-array.json" "$out/cp.json"; e=$(date +%s.%N)
cp_t=$(echo "$e - $s" | bc -l); rm -f "$out/cp.json"
s=$(date +%s.%N); cp "$data/big-array.json" "$out/cp.json"; sync "$out/cp.json"; e=$(date +%s.%N)
cps_t=$(echo "$e - $s" | bc -l); rm -f "$out/cp.json"
awk -v a="$cp_t" -v b="$cps_t" -v s="$(size_of "$data/big-array.json")" 'BEGIN {
    printf "cp %.3f s (%.1f MiB/s), cp + sync %.3f s (%.1f MiB/s)\n", a, s / a / 1048576, b, s / b / 1048576 }'

echo "search over big-array.json:"
bash bench/search_bench.sh "$build" "$data/big-array.json" 1 | sed -n '1,/^regex/p' | grep -v '^regex'

echo "bare load peaks:"
for f in wide.json records.jsonl; do echo "  $f: $("$cli" bench-load "$data/$f" | grep -o 'peak.*file')"; done
