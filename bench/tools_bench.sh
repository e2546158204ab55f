#!/usr/bin/env bash
# The inspection tools over records.json through voxtrel-cli (load, work and output), each
# next to bench-load of the same file in one farm-bench call: the JSONPath queries $[*].email
# and $[*].* with every result, schema inference and the duplicate search.
#   bash bench/tools_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:-build}
runs=${2:-5}
data=/tmp/jsonbench
[ -f "$data/records.json" ] || python3 "$(dirname "$0")/gen_synthetic.py" --out "$data" --only records
cli="$build/cli/voxtrel-cli"
R="$data/records.json"
for command in "query $R \$[*].email --limit 0" "query $R \$[*].* --limit 0" "schema $R" "dups $R"; do
    echo "== voxtrel-cli $command"
    farm-bench -n "$runs" --timeout 900 --vs "$cli bench-load $R" -- sh -c "$cli $command > /dev/null 2>&1" \
        | grep -E "^(A|B) wall|A/B (wall|cpu)"
done
