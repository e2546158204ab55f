#!/usr/bin/env bash
# voxtrel-cli xlsx: the table of a record array as a workbook, read back by openpyxl (not our
# reader): the rows the filter keeps, in the sort order, numbered from 1, with their types;
# refusals with exit status 1.
set -u
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }

printf '{"meta": {}, "rows": [{"id": 1, "city": "Berlin", "ok": true, "tags": ["a","b","c","d"]}, {"id": 2, "city": "Bonn"},
  {"id": 3, "city": "berlin-Ost", "ok": false}, 7, {"id": 4, "city": "Köln", "o": {"x": null}}]}' > "$tmp/d.json"

"$cli" xlsx "$tmp/d.json" "$tmp/all.xlsx" > "$tmp/out" || bad "xlsx failed: $(cat "$tmp/out")"
grep -q '^4 rows, 8 columns, 1 sheet(s), 0 cell(s) cut, 0 number(s) as text$' "$tmp/out" || bad "summary: $(cat "$tmp/out")"
"$cli" xlsx "$tmp/d.json" "$tmp/f.xlsx" --path root.rows --filter BERLIN --sort id:desc > /dev/null || bad "filtered xlsx failed"

if /usr/bin/python3 -c 'import openpyxl' 2> /dev/null; then
    read_back() {
        /usr/bin/python3 - "$1" <<'PY'
import openpyxl, sys
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames)
for row in wb["Daten"].iter_rows(values_only=True):
    print(row)
PY
    }
    got=$(read_back "$tmp/all.xlsx")
    want="['Daten']
('#', 'city', 'id', 'ok', 'o.x', 'tags.length', 'tags[0]', 'tags[1]', 'tags[2]')
(1, 'Berlin', 1, True, None, 4, 'a', 'b', 'c')
(2, 'Bonn', 2, None, None, None, None, None, None)
(3, 'berlin-Ost', 3, False, None, None, None, None, None)
(4, 'Köln', 4, None, None, None, None, None, None)"
    [ "$got" == "$want" ] || bad "workbook: $got"
    got=$(read_back "$tmp/f.xlsx" | tail -n +3 | cut -c1-20)
    [ "$got" == "(1, 'berlin-Ost', 3,
(2, 'Berlin', 1, Tru" ] || bad "filtered and sorted workbook: $got"
else
    echo "openpyxl missing: the workbooks are not read back"
fi

for refused in "$tmp/missing.json $tmp/x.xlsx" "$tmp/d.json $tmp/x.xlsx --path root.nope" \
    "$tmp/d.json $tmp/x.xlsx --filter nothing-like-this"; do
    # shellcheck disable=SC2086
    "$cli" xlsx $refused > /dev/null 2>&1
    [ $? -eq 1 ] || bad "xlsx $refused: expected exit status 1"
done
printf '[1, 2]' > "$tmp/numbers.json"
msg=$("$cli" xlsx "$tmp/numbers.json" "$tmp/x.xlsx" 2>&1)
[ "$msg" == "Kein Array von Objekten gefunden für Tabellenansicht." ] || bad "no records: $msg"
[ ! -e "$tmp/x.xlsx" ] || bad "a refused export left a file"
exit $((fail > 0))
