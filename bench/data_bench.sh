#!/usr/bin/env bash
# The data tools over records.json (200 MB), each side by side with our own load of the same
# file (voxtrel-cli bench-load), in one farm-bench call per tool: flatten, a five-step
# pipeline, the profile over all records and the keyed comparison against a copy with 1 %
# of its records changed, added or removed.
#   bash bench/data_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:-build}
runs=${2:-3}
data=/tmp/jsonbench
[ -f "$data/records.json" ] || python3 "$(dirname "$0")/gen_synthetic.py" --out "$data" --only records
cli="$build/cli/voxtrel-cli"
steps="$data/pipeline5.json"
cat > "$steps" <<'JSON'
[{"op": "rename", "field": "first_name", "target": "given_name"},
 {"op": "convert", "field": "age", "type": "string"},
 {"op": "trim", "field": "name"},
 {"op": "replace", "field": "email", "value": "example", "target": "sample"},
 {"op": "split", "field": "guid", "target": "g1,g2,g3,g4,g5", "separator": "-"}]
JSON
changed="$data/records-changed.json"
if [ ! -f "$changed" ]; then
    python3 - "$data/records.json" "$changed" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
n = len(rows)
step = 100
for i in range(0, n, step * 3):
    rows[i]["name"] = rows[i]["name"] + " (geändert)"
del rows[step::step * 3]
extra = [dict(rows[0], id=n + k) for k in range(n // (step * 3))]
rows.extend(extra)
json.dump(rows, open(sys.argv[2], "w"), ensure_ascii=False, indent=2)
PY
fi
load="$cli bench-load $data/records.json"
for tool in "flatten $data/records.json" "pipeline $data/records.json $steps" \
    "profile $data/records.json --max-records all" "diff $data/records.json $changed --key id"; do
    echo "== $tool (vs bench-load)"
    farm-bench -n "$runs" --timeout 900 --vs "$load" -- sh -c "$cli $tool > /dev/null"
done
