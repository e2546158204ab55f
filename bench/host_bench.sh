#!/usr/bin/env bash
# Host file services next to their reference tools, in one run on files under /tmp:
#   read_file_chunk over 1 GiB in 64 MiB chunks      vs  cat FILE > /dev/null
#   chunked save of 500 MB, with and without CR LF   vs  cp (and cp followed by sync of the copy)
#   parse_json_compact of the 200 MB indented file   vs  jq -c . FILE > /dev/null (time and peak memory)
# Every command runs in a fresh process; the first run and the median of the following
# runs are reported separately.
#
#   bench/host_bench.sh [BUILD_DIR] [RUNS]        e.g. bench/host_bench.sh build 5
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-5}
TOOL=$BUILD/bench/host_files
GEN=${VOXTREL_GEN_SYNTHETIC:-bench/gen_synthetic.py}
DATA=${VOXTREL_BENCH_DATA:-/tmp/jsonbench}
WORK=/tmp/voxtrel-hostbench

[ -x "$TOOL" ] || cmake --build "$BUILD" -j2 --target host_files
for tool in jq python3; do
    command -v "$tool" >/dev/null || { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$tool"; }
done
[ -f /usr/bin/time ] || { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q time; }

mkdir -p "$WORK"
RECORDS=$DATA/records.json
[ -f "$RECORDS" ] || python3 "$GEN" --out "$DATA" --only records
# 1 GiB and 500 MB files cut from repetitions of the records file.
if [ ! -f "$WORK/chunks.json" ]; then
    (set +o pipefail; for _ in 1 2 3 4 5 6; do cat "$RECORDS"; done | head -c 1073741824 > "$WORK/chunks.json")
fi
if [ ! -f "$WORK/save-source.json" ]; then
    (set +o pipefail; for _ in 1 2 3; do cat "$RECORDS"; done | head -c 500000000 > "$WORK/save-source.json")
fi

# runs CMD...: prints "first=<s> median=<s> peakMB=<max of all runs>" of whole-process wall times.
runs() {
    local times=() peak=0 line
    for i in $(seq 0 "$RUNS"); do
        line=$(/usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1)
        times+=("${line% *}")
        local kb=${line#* }
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    local first=${times[0]}
    local median
    median=$(printf '%s\n' "${times[@]:1}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    echo "first=$first median=$median peakMB=$((peak * 1024 / 1000000))"
}

# internal CMD...: the same, from the "seconds=" the tool prints for its measured step.
internal() {
    local times=() line
    for i in $(seq 0 "$RUNS"); do
        line=$("$@" | grep -o 'seconds=[0-9.]*')
        times+=("${line#seconds=}")
    done
    local median
    median=$(printf '%s\n' "${times[@]:1}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    echo "first=${times[0]} median=$median"
}

median_of() { sed -n 's/.*median=\([0-9.]*\).*/\1/p' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

cat "$RECORDS" "$WORK/chunks.json" "$WORK/save-source.json" > /dev/null # into the page cache
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== read_file_chunk, 1 GiB in 64 MiB chunks"
ours=$(runs "$TOOL" chunks "$WORK/chunks.json")
ref=$(runs sh -c "cat '$WORK/chunks.json' > /dev/null")
echo "  read_file_chunk  $ours"
echo "  cat              $ref"
echo "  throughput ratio to cat: $(ratio "$(median_of "$ref")" "$(median_of "$ours")")"

echo "== chunked save, 500 MB in 10 MiB chunks (start, chunks, finish with fsync and rename)"
plain=$(internal "$TOOL" save "$WORK/save-source.json" "$WORK/save-target.json")
crlf=$(internal "$TOOL" save "$WORK/save-source.json" "$WORK/save-target.json" crlf)
cp_ref=$(runs cp "$WORK/save-source.json" "$WORK/cp-target.json")
cp_sync=$(runs sh -c "cp '$WORK/save-source.json' '$WORK/cp-target.json' && sync '$WORK/cp-target.json'")
echo "  save             $plain"
echo "  save, CR LF      $crlf"
echo "  cp               $cp_ref"
echo "  cp + sync        $cp_sync"
echo "  throughput ratio to cp: $(ratio "$(median_of "$cp_ref")" "$(median_of "$plain")") plain," \
    "$(ratio "$(median_of "$cp_ref")" "$(median_of "$crlf")") CR LF;" \
    "to cp + sync: $(ratio "$(median_of "$cp_sync")" "$(median_of "$plain")") plain," \
    "$(ratio "$(median_of "$cp_sync")" "$(median_of "$crlf")") CR LF"

echo "== parse_json_compact of $(stat -c %s "$RECORDS") bytes (indented records)"
ours=$(runs "$TOOL" compact "$RECORDS")
ref=$(runs sh -c "jq -c . '$RECORDS' > /dev/null")
size_mb=$(( $(stat -c %s "$RECORDS") / 1000000 ))
echo "  parse_json_compact  $ours"
echo "  jq -c               $ref"
echo "  throughput ratio to jq: $(ratio "$(median_of "$ref")" "$(median_of "$ours")")"
echo "  peak memory / file size: $(ratio "$(sed -n 's/.*peakMB=\([0-9]*\).*/\1/p' <<<"$ours")" "$size_mb")" \
    "(jq: $(ratio "$(sed -n 's/.*peakMB=\([0-9]*\).*/\1/p' <<<"$ref")" "$size_mb"))"
rm -f "$WORK/save-target.json" "$WORK/cp-target.json"
