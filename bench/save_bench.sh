#!/usr/bin/env bash
# Saving after one edit, side by side with copying the file, in one run:
#   the editor's save (editor_open FILE --edit-save OUT: untouched text is copied from the
#   loaded file, the edited record written anew, through the crash-safe chunked save);
#   cp + sync of the same file alone, and while another process holds as much memory as the
#   editor did, which are the conditions the save itself runs in (with a multi-gigabyte
#   document in memory, the page cache no longer holds the whole source).
#
#   bench/save_bench.sh [BUILD_DIR] [RUNS] [FILE...]   (default: /tmp/jsonbench/records.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
shift 2 2>/dev/null || shift $#
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(/tmp/jsonbench/records.json)
[ -f "${files[0]}" ] || python3 bench/gen_synthetic.py --out "$(dirname "${files[0]}")" --only records >/dev/null
cmake --build "$build" -j2 --target editor_open >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
out=$(mktemp -d "$(dirname "${files[0]}")/save-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
copy_sync() {
    sync; sleep 2
    local s e
    s=$(date +%s.%N); cp "$1" "$out/cp.json"; sync "$out/cp.json"; e=$(date +%s.%N)
    rm -f "$out/cp.json"
    echo "$e - $s" | bc -l
}
for f in "${files[@]}"; do
    saves=(); plain=(); held=(); peak=0
    for _ in $(seq "$runs"); do
        sync; sleep 2
        line=$("$build/bench/editor_open" "$f" --edit-save "$out/saved.json" 2>/dev/null | grep '^save ok')
        rm -f "$out/saved.json"
        saves+=("$(echo "$line" | sed -n 's/^save ok \([0-9.]*\) s.*/\1/p')")
        peak=$(echo "$line" | sed -n 's/.*after \([0-9.]*\) MiB.*/\1/p')
        echo "  $line"
        plain+=("$(copy_sync "$f")")
        # The same copy while the editor's peak is held by another process.
        python3 -c "
import sys, time
b = bytearray(int(float(sys.argv[1]) * 1048576))
for i in range(0, len(b), 4096): b[i] = 1
open(sys.argv[2], 'w').close()
time.sleep(600)" "$peak" "$out/ready" &
        holder=$!
        while [ ! -f "$out/ready" ]; do sleep 0.5; done
        rm -f "$out/ready"
        held+=("$(copy_sync "$f")")
        kill "$holder"; wait "$holder" 2>/dev/null || true
    done
    s=$(printf '%s\n' "${saves[@]}" | median)
    p=$(printf '%s\n' "${plain[@]}" | median)
    h=$(printf '%s\n' "${held[@]}" | median)
    awk -v f="$(basename "$f")" -v s="$s" -v p="$p" -v h="$h" 'BEGIN {
        printf "%s: save %.3f s; cp + sync %.3f s (ratio %.2f), with the editor'"'"'s memory held %.3f s (ratio %.2f)\n", f, s, p, p / s, h, h / s }'
done
