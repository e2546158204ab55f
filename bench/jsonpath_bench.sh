#!/usr/bin/env bash
# Standard JSONPath (RFC 9535) over records.json through voxtrel-cli, each query beside the
# bare load of the same file (bench-load), in fresh processes taken in turn (query, load,
# query, load ...) after one warm-up of each: the medians of the wall times and of the ratio
# pair by pair. The queries: a filter with a member of each match, and a descendant name;
# every result is written (--limit 0). Target: at most 1.5x the load.
#   bash bench/jsonpath_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:-build}
runs=${2:-5}
data=/tmp/jsonbench
[ -f "$data/records.json" ] || python3 "$(dirname "$0")/gen_synthetic.py" --out "$data" --only records
cli="$build/cli/voxtrel-cli"
R="$data/records.json"
python3 - "$cli" "$R" "$runs" <<'PY'
import statistics, subprocess, sys, time
cli, records, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def timed(args):
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

load = [cli, "bench-load", records]
for query in ["$[?@.age > 30].email", "$..id"]:
    command = [cli, "query", records, query, "--standard", "--limit", "0"]
    timed(command), timed(load)
    pairs = [(timed(command), timed(load)) for _ in range(runs)]
    q = statistics.median(a for a, _ in pairs)
    l = statistics.median(b for _, b in pairs)
    ratio = statistics.median(a / b for a, b in pairs)
    print(f"query --standard '{query}' --limit 0: {q:.3f} s, bench-load {l:.3f} s, ratio {ratio:.2f}"
          f" (pairs {min(a / b for a, b in pairs):.2f}-{max(a / b for a, b in pairs):.2f})")
PY
