#!/usr/bin/env bash
# Search over a large document next to grep over the same file, measured in the same run.
# Usage: bench/search_bench.sh [BUILD_DIR] [FILE] [RUNS]
#   FILE defaults to /tmp/jsonbench/records.json, written by python3 bench/gen_synthetic.py when missing.
# For each pattern: grep -c (plain) or grep -cE (expressions) of the pattern, and grep -ci /
# grep -ciE (the engine ignores letter case, so these are the like-for-like references),
# best of RUNS runs before and after the engine's runs; the engine's best time on the loaded
# document (load not included) on one thread and on two, its time to the first match (one
# thread); the ratios engine/grep. On a busy machine the two-thread figure only shows what a
# free second core gives: `uptime` is printed with the figures.
# Then the heap held by 1,000,000 matches.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
file=${2:-/tmp/jsonbench/records.json}
runs=${3:-5}
if [ ! -f "$file" ] && [ $# -lt 2 ]; then
    python3 bench/gen_synthetic.py --out "$(dirname "$file")" --only records
fi
[ -f "$file" ] || { echo "missing $file"; exit 1; }
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target search_engine >/dev/null
engine="$build/bench/search_engine"
count_file=$(mktemp)
trap 'rm -f "$count_file"' EXIT

plain=(ZZZQ Mumbai lorem example)
expressions=('ZZZQ' 'M[a-z]+bai' 'user[0-9]+@example\.(org|jp)' '[0-9]{5}')

best_grep() { # flags pattern -> best wall seconds of $runs runs
    local best="" t
    for ((r = 0; r < runs; r++)); do
        local s e
        s=$(date +%s.%N)
        # Not to /dev/null: grep then stops at the first match.
        grep "$1" -- "$2" "$file" >"$count_file" || true
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc -l)
        if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
    done
    echo "$best"
}
min() { if (( $(echo "$1 < $2" | bc -l) )); then echo "$1"; else echo "$2"; fi; }
field() { echo "$1" | awk -v k="$2" '{for(i=1;i<=NF;i++) if($i==k) print $(i+1)}'; }

report() { # mode(plain|regex) patterns...
    local mode=$1; shift
    local gflag=-c giflag=-ci eflag=""
    if [ "$mode" = regex ]; then gflag=-cE; giflag=-ciE; eflag=--regex; fi
    declare -A g1 gi1
    for p in "$@"; do g1[$p]=$(best_grep $gflag "$p"); gi1[$p]=$(best_grep $giflag "$p"); done
    local out1 out2
    out1=$("$engine" "$file" $eflag --runs "$runs" --threads 1 "$@")
    out2=$("$engine" "$file" $eflag --runs "$runs" --threads 2 "$@")
    printf "%-30s %8s %8s %8s %8s %8s %8s %7s %7s %7s %7s\n" "$mode pattern" matches "1 thr s" "2 thr s" "first ms" \
        "grep s" "grep-i s" "1/grep" "2/grep" "1/gr-i" "2/gr-i"
    for p in "$@"; do
        local l1 l2 g gi b1 b2 first matches
        l1=$(echo "$out1" | grep -F -- "query $p matches")
        l2=$(echo "$out2" | grep -F -- "query $p matches")
        g=$(min "${g1[$p]}" "$(best_grep $gflag "$p")")
        gi=$(min "${gi1[$p]}" "$(best_grep $giflag "$p")")
        b1=$(field "$l1" best); b2=$(field "$l2" best); first=$(field "$l1" first); matches=$(field "$l1" matches)
        if [ "$matches" = 0 ]; then first="-"; else first=$(printf "%.3f" "$(echo "$first * 1000" | bc -l)"); fi
        printf "%-30s %8s %8.3f %8.3f %8s %8.3f %8.3f %7.2f %7.2f %7.2f %7.2f\n" "$p" "$matches" "$b1" "$b2" "$first" \
            "$g" "$gi" "$(echo "$b1 / $g" | bc -l)" "$(echo "$b2 / $g" | bc -l)" "$(echo "$b1 / $gi" | bc -l)" \
            "$(echo "$b2 / $gi" | bc -l)"
    done
}

echo "file: $file ($(stat -c %s "$file") bytes), best of $runs runs; grep: $(grep --version | head -1); $(nproc) cores;$(uptime | sed 's/.*load/ load/')"
cat "$file" >/dev/null # both read it from the page cache
report plain "${plain[@]}"
report regex "${expressions[@]}"
"$engine" "$file" --million e | grep million |
    awk '{printf "1,000,000 matches: %.1f MB held by the match list for %.1f MB of path text (%.1f MB as one std::string each)\n", $7/1e6, $5/1e6, $11/1e6}'
