#!/usr/bin/env bash
# voxtrel-cli validate: one tab-separated line per error (instance path, keyword, message),
# exit status 0 for a valid document, 1 for an invalid one, 2 for a schema that cannot be
# used or a file that cannot be read; $refs to files beside the schema resolve, the dialect
# comes from $schema or --dialect, --map-uri serves URI prefixes from folders.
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

# Dialects: $schema picks one, --dialect reads a schema without it.
printf '{"$schema": "https://json-schema.org/draft/2020-12/schema", "properties": {"id": true}, "unevaluatedProperties": false}' > "$tmp/s2020.json"
"$cli" validate "$tmp/bad.json" "$tmp/s2020.json" > "$tmp/out" 2> /dev/null
[ $? -eq 1 ] || bad "a 2020-12 schema is used"
want=$(printf '/n\tunevaluatedProperties\tProperty "n" is not allowed (no schema evaluated it)\n/x~1y\tunevaluatedProperties\tProperty "x/y" is not allowed (no schema evaluated it)')
[ "$(cat "$tmp/out")" == "$want" ] || bad "2020-12 error lines: $(cat "$tmp/out")"
printf '3' > "$tmp/three.json"
printf '{"maximum": 3, "exclusiveMaximum": true}' > "$tmp/s04.json"
"$cli" validate "$tmp/three.json" "$tmp/s04.json" --dialect draft-04 > /dev/null 2>&1
[ $? -eq 1 ] || bad "--dialect draft-04 reads exclusiveMaximum as a flag"
"$cli" validate "$tmp/three.json" "$tmp/s04.json" --dialect draft-07 > /dev/null 2>&1
[ $? -eq 2 ] || bad "--dialect draft-07 refuses a flag where a number belongs"
"$cli" validate "$tmp/three.json" "$tmp/s04.json" --dialect draft-05 > /dev/null 2>&1
[ $? -eq 2 ] || bad "an unknown --dialect is a usage error"
printf '{"$schema": "https://example.test/unknown-meta"}' > "$tmp/unknown.json"
"$cli" validate "$tmp/three.json" "$tmp/unknown.json" > /dev/null 2> "$tmp/err"
[ $? -eq 2 ] || bad "an unknown \$schema exits 2"

# --map-uri: prefixes served from folders, repeatable; without it nothing is fetched.
mkdir -p "$tmp/remote/a" "$tmp/remote/b"
printf '{"type": "integer"}' > "$tmp/remote/a/int.json"
printf '{"minimum": 0}' > "$tmp/remote/b/min.json"
printf '{"allOf": [{"$ref": "http://a.test/int.json"}, {"$ref": "http://b.test/min.json"}]}' > "$tmp/mapped.json"
"$cli" validate "$tmp/three.json" "$tmp/mapped.json" --map-uri "http://a.test/=$tmp/remote/a" \
    --map-uri "http://b.test/=$tmp/remote/b" > /dev/null 2>&1
[ $? -eq 0 ] || bad "two --map-uri serve both references"
printf -- '-1' > "$tmp/negative.json"
"$cli" validate "$tmp/negative.json" "$tmp/mapped.json" --map-uri "http://a.test/=$tmp/remote/a" \
    --map-uri "http://b.test/=$tmp/remote/b" > /dev/null 2>&1
[ $? -eq 1 ] || bad "a mapped schema validates"
"$cli" validate "$tmp/three.json" "$tmp/mapped.json" --map-uri "http://a.test/=$tmp/remote/a" > /dev/null 2> "$tmp/err"
[ $? -eq 2 ] || bad "an unmapped URI is not fetched: exits 2"
grep -q 'http://b.test/min.json' "$tmp/err" || bad "the unmapped URI is named: $(cat "$tmp/err")"
"$cli" validate "$tmp/three.json" "$tmp/mapped.json" --map-uri "http://a.test/" > /dev/null 2>&1
[ $? -eq 2 ] || bad "--map-uri without =DIR is a usage error"

[ $fail -eq 0 ] && echo "all passed"
exit $fail
