#!/usr/bin/env bash
# The table view: its own timings over records.json (⌘T to the first rows next to the load,
# a filter change, a sort, paint times while scrolling), the column panel over 3,000 columns
# (opening it, a pin, a hide), then the Excel export of 100,000 rows x 20 columns by
# voxtrel-cli xlsx next to the same rows written by Python's openpyxl (write-only mode, its
# fastest), in one farm-bench call, with both files' sizes.
#   bash bench/table_bench.sh BUILD_DIR [RUNS]
set -eu
build=${1:-build}
runs=${2:-3}
data=/tmp/jsonbench
[ -f "$data/records.json" ] || python3 "$(dirname "$0")/gen_synthetic.py" --out "$data" --only records
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp} "$build/bench/table_view" "$data/records.json"
"$build/bench/table_view" "$data/records.json" berlin address.city | sed 's/^/  /'
# The column panel over 3,000 columns: opening it, pinning and hiding a column.
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp} "$build/bench/table_columns" 3000 200

rows="$data/table100k.json"
if [ ! -f "$rows" ]; then
    python3 - "$rows" <<'PY'
import json, random, sys
random.seed(7)
words = ["alpha", "Berlin", "köln", "delta", "echo", "foxtrot", "golf", "hotel"]
out = []
for i in range(100000):
    r = {"id": i}
    for c in range(1, 20):
        k = c % 4
        r["c%02d" % c] = (random.random() * 1000 if k == 0 else random.randint(0, 10**6) if k == 1
                          else random.random() < 0.5 if k == 2 else " ".join(random.choices(words, k=3)))
    out.append(r)
json.dump(out, open(sys.argv[1], "w"))
PY
fi
cat > "$data/openpyxl_export.py" <<'PY'
import json, sys
from openpyxl import Workbook
rows = json.load(open(sys.argv[1]))
cols = sorted(rows[0].keys())
wb = Workbook(write_only=True)
ws = wb.create_sheet("Daten")
ws.append(["#"] + cols)
for i, r in enumerate(rows, 1):
    ws.append([i] + [r.get(c) for c in cols])
wb.save(sys.argv[2])
PY
farm-bench -n "$runs" --timeout 900 --vs "/usr/bin/python3 $data/openpyxl_export.py $rows $data/openpyxl.xlsx" \
    -- "$build/cli/voxtrel-cli" xlsx "$rows" "$data/voxtrel.xlsx"
ls -l "$data/voxtrel.xlsx" "$data/openpyxl.xlsx" | awk '{print $5, $9}'
