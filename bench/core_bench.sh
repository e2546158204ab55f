#!/usr/bin/env bash
# Load benchmark of the data core next to its references, each run in a fresh process:
#   voxtrel-cli bench-load (read + parse + subtree sizes), simdjson DOM, RapidJSON DOM, Node.
# Usage: bench/core_bench.sh [BUILD_DIR] [RUNS] [FILES...]
# Files default to the synthetic set in /tmp/jsonbench, written by python3 bench/gen_synthetic.py
# when missing. Prints the median time and peak of RUNS runs per tool and file.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
shift $(( $# > 2 ? 2 : $# ))
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    data=${VOXTREL_BENCH_DATA:-/tmp/jsonbench}
    files=("$data/records.json" "$data/records.jsonl" "$data/wide.json" "$data/deep.json")
    [ -f "$data/records.json" ] && [ -f "$data/records.jsonl" ] || python3 bench/gen_synthetic.py --out "$data" --only records
    [ -f "$data/wide.json" ] || python3 bench/gen_synthetic.py --out "$data" --only wide
    [ -f "$data/deep.json" ] || python3 bench/gen_synthetic.py --out "$data" --only deep
fi
# RapidJSON is only a reference: installed here, not a dependency of the product.
if ! [ -f /usr/include/rapidjson/document.h ]; then
    (apt-get install -y -q rapidjson-dev >/dev/null 2>&1 || { apt-get update -q >/dev/null && apt-get install -y -q rapidjson-dev >/dev/null; }) || true
fi
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target voxtrel-cli core_ref_simdjson $( [ -f /usr/include/rapidjson/document.h ] && echo core_ref_rapidjson ) >/dev/null

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
run() { # tool file -> "time peak"
    local out
    case "$1" in
        voxtrel) out=$("$build/cli/voxtrel-cli" bench-load "$2") ;;
        simdjson) out=$("$build/bench/core_ref_simdjson" "$2") ;;
        rapidjson) out=$("$build/bench/core_ref_rapidjson" "$2") ;;
        node) out=$(node --max-old-space-size=8192 bench/core_ref_node.js "$2") ;;
    esac
    echo "$out" | awk '{for(i=1;i<=NF;i++){if($i=="load")t=$(i+1); if($i=="peak")p=$(i+1)}} END {print t, p}'
}
tools=(voxtrel simdjson node)
[ -x "$build/bench/core_ref_rapidjson" ] && tools=(voxtrel simdjson rapidjson node)
printf "%-34s %-10s %10s %12s\n" file tool "time (s)" "peak (MiB)"
for f in "${files[@]}"; do
    [ -f "$f" ] || { echo "missing $f"; continue; }
    declare -A ts=() ps=()
    # Tools take turns run by run, so that a busy machine weighs on all of them alike.
    for ((r = 0; r < runs; r++)); do
        for tool in "${tools[@]}"; do
            read -r t p < <(run "$tool" "$f" 2>/dev/null || echo "fail fail")
            ts[$tool]+="$t "; ps[$tool]+="$p "
        done
    done
    for tool in "${tools[@]}"; do
        printf "%-34s %-10s %10s %12s\n" "$(basename "$f")" "$tool" \
            "$(printf '%s\n' ${ts[$tool]} | median)" "$(printf '%s\n' ${ps[$tool]} | median)"
    done
    unset ts ps
done
