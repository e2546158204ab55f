#!/usr/bin/env bash
# Schema validation over records.json (200 MB, bench/gen_synthetic.py) against
# bench/records.schema.json (draft-07) and bench/records-2020-12.schema.json (2020-12: allOf
# closed with unevaluatedProperties, $defs and $ref), next to the load of the same file:
#   1. in one process (bench/schema_validate): load, schema compile, validation (best and
#      median of RUNS) and its throughput;
#   2. whole processes, taking turns run by run: voxtrel-cli bench-load and voxtrel-cli
#      validate (load, compile, validate, output), median wall time of RUNS;
#   3. Python's jsonschema (Debian python3-jsonschema, the validator of each schema's
#      $schema) over the same file and schemas when it is installed: json.load and the
#      validations timed apart, one run.
# Usage: bash bench/schema_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
data=${VOXTREL_BENCH_DATA:-/tmp/jsonbench}
records="$data/records.json"
schemas=(bench/records.schema.json bench/records-2020-12.schema.json)
[ -f "$records" ] || python3 bench/gen_synthetic.py --out "$data" --only records
cmake -S . -B "$build" -G Ninja > /dev/null
cmake --build "$build" -j2 --target voxtrel-cli schema_validate > /dev/null
cli="$build/cli/voxtrel-cli"

for schema in "${schemas[@]}"; do
    echo "== in one process: $build/bench/schema_validate $records $schema --runs $runs"
    "$build/bench/schema_validate" "$records" "$schema" --runs "$runs"
done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall() { # command... -> seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || [ $? -eq 1 ]
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
load_times=() validate07_times=() validate2020_times=()
for ((r = 0; r < runs; r++)); do
    load_times+=("$(wall "$cli" bench-load "$records")")
    validate07_times+=("$(wall "$cli" validate "$records" "${schemas[0]}")")
    validate2020_times+=("$(wall "$cli" validate "$records" "${schemas[1]}")")
done
load=$(printf '%s\n' "${load_times[@]}" | median)
echo "== whole processes, median of $runs"
printf 'voxtrel-cli bench-load           %6.3f s\n' "$load"
for name in 07 2020; do
    declare -n times="validate${name}_times"
    validate=$(printf '%s\n' "${times[@]}" | median)
    printf 'voxtrel-cli validate (%-7s) %6.3f s   (%.2fx the load)\n' "$name" "$validate" \
        "$(echo "$validate / $load" | bc -l)"
done

if /usr/bin/python3 -c 'import jsonschema' 2> /dev/null; then
    echo "== python3 jsonschema $(/usr/bin/python3 -c 'import importlib.metadata as m; print(m.version("jsonschema"))')"
    /usr/bin/python3 - "$records" "${schemas[@]}" << 'PY'
import json, sys, time
import jsonschema
t0 = time.perf_counter()
with open(sys.argv[1], "rb") as f:
    doc = json.load(f)
print("json.load %.3f s" % (time.perf_counter() - t0))
for path in sys.argv[2:]:
    with open(path, "rb") as f:
        schema = json.load(f)
    t1 = time.perf_counter()
    validator = jsonschema.validators.validator_for(schema)(schema)
    errors = sum(1 for _ in validator.iter_errors(doc))
    print("%s: validate %.3f s   errors %d" % (path, time.perf_counter() - t1, errors))
PY
else
    echo "== python3 jsonschema not installed (apt-get install python3-jsonschema)"
fi
