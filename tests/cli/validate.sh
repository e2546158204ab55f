#!/usr/bin/env bash
# voxtrel-cli validate: one tab-separated line per error (instance path, keyword, message),
# exit status 0 for a valid document, 1 for an invalid one, 2 for a schema that cannot be
# used or a file that cannot be read; $refs to files beside the schema resolve.
set -u
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }

mkdir -p "$tmp/defs"
printf '{"type": "integer", "minimum": 0}' > "$tmp/defs/count.json"
printf '{"type": "object", "properties": {"n": {"$ref": "defs/count.json"}, "id": {"pattern": "^[a-z]+$"}}, "required": ["id"], "additionalProperties": false}' > "$tmp/schema.json"
printf '{"id": "abc", "n": 3}' > "$tmp/good.json"
printf '{"id": "A1", "n": -1, "x/y": true}' > "$tmp/bad.json"

"$cli" validate "$tmp/good.json" "$tmp/schema.json" > "$tmp/out" 2> /dev/null
[ $? -eq 0 ] || bad "a valid document exits 0"
[ -s "$tmp/out" ] && bad "a valid document prints nothing: $(cat "$tmp/out")"

"$cli" validate "$tmp/bad.json" "$tmp/schema.json" > "$tmp/out" 2> "$tmp/err"
[ $? -eq 1 ] || bad "an invalid document exits 1"
want=$(printf '/id\tpattern\t"A1" does not match the pattern "^[a-z]+$"\n/n\tminimum\t-1 is less than the minimum 0\n/x~1y\tadditionalProperties\tProperty "x/y" is not allowed')
[ "$(cat "$tmp/out")" == "$want" ] || bad "error lines: $(cat "$tmp/out")"
grep -q 'invalid: 3 errors' "$tmp/err" || bad "summary: $(cat "$tmp/err")"

"$cli" validate "$tmp/bad.json" "$tmp/schema.json" --max-errors 1 > "$tmp/out" 2> /dev/null
[ $? -eq 1 ] && [ "$(wc -l < "$tmp/out")" -eq 1 ] || bad "--max-errors 1 stops after one line"

printf '"not-a-date"' > "$tmp/date.json"
printf '{"format": "date"}' > "$tmp/format.json"
"$cli" validate "$tmp/date.json" "$tmp/format.json" > /dev/null 2>&1
[ $? -eq 0 ] || bad "format is an annotation by default"
"$cli" validate "$tmp/date.json" "$tmp/format.json" --format-assert > /dev/null 2>&1
[ $? -eq 1 ] || bad "--format-assert makes it an assertion"

printf '{"properties": {"a": {"type": "text"}}}' > "$tmp/broken.json"
"$cli" validate "$tmp/good.json" "$tmp/broken.json" > /dev/null 2> "$tmp/err"
[ $? -eq 2 ] || bad "a bad schema exits 2"
grep -q '/properties/a/type' "$tmp/err" || bad "the bad keyword is named: $(cat "$tmp/err")"
printf '{"$ref": "#"}' > "$tmp/cycle.json"
"$cli" validate "$tmp/good.json" "$tmp/cycle.json" > /dev/null 2>&1
[ $? -eq 2 ] || bad "a reference cycle exits 2"
printf '{"$ref": "gone.json"}' > "$tmp/dangling.json"
"$cli" validate "$tmp/good.json" "$tmp/dangling.json" > /dev/null 2> "$tmp/err"
[ $? -eq 2 ] || bad "a missing referenced file exits 2"
grep -q 'gone.json' "$tmp/err" || bad "the missing file is named: $(cat "$tmp/err")"
"$cli" validate "$tmp/missing.json" "$tmp/schema.json" > /dev/null 2>&1
[ $? -eq 2 ] || bad "a missing document exits 2"
"$cli" validate "$tmp/good.json" > /dev/null 2>&1
[ $? -eq 2 ] || bad "no schema: usage"

[ $fail -eq 0 ] && echo "all passed"
exit $fail
