#!/usr/bin/env bash
# voxtrel-cli save-as: unchanged saves are byte copies; modified saves keep the source's
# style (indent, CR LF, concatenation, JSON Lines) and reload to the same document; every
# file of tests/data survives both (saveas_corpus.sh does the same over the corpus).
set -u
cli=$1
data=$(cd "$(dirname "$0")/../data" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
pass=0
ok() { pass=$((pass + 1)); }
bad() { echo "FAIL $*"; fail=$((fail + 1)); }

# The document as the app sees it, in one canonical compact form.
canon() { "$cli" format "$1" --indent 0; }

# One file per style; `parse` reports the style (indent, CR LF, concatenated) a save keeps.
for f in "$data"/*.json "$data"/*.jsonl "$data"/*.ndjson; do
    name=$(basename "$f")
    ext=${name##*.}
    "$cli" save-as "$f" "$tmp/same.$ext" > /dev/null || { bad "unchanged save of $name"; continue; }
    cmp -s "$f" "$tmp/same.$ext" && ok || bad "unchanged save of $name is not a byte copy"
    "$cli" save-as "$f" "$tmp/mod.$ext" --modified > /dev/null || { bad "modified save of $name"; continue; }
    [ "$(canon "$f")" == "$(canon "$tmp/mod.$ext")" ] && ok || bad "modified save of $name reloads differently"
    [ "$("$cli" parse "$f")" == "$("$cli" parse "$tmp/mod.$ext")" ] && ok || bad "modified save of $name changed its style"
done

# Styles: 2 and 4 spaces, tab, minified, CR LF, concatenated, JSON Lines, BOM.
printf '{\n  "a": [1, 2.50, "x"],\n  "b": {}\n}' > "$tmp/two.json"
printf '{\n    "a": 1\n}' > "$tmp/four.json"
printf '{\n\t"a": [\n\t\ttrue\n\t]\n}' > "$tmp/tab.json"
printf '{"a":[1,{"b":null}]}' > "$tmp/min.json"
printf '{\r\n  "a": 1\r\n}' > "$tmp/crlf.json"
printf '{\n  "x": 1\n}\n{\n  "x": 2\n}\n' > "$tmp/concat.json"
printf '{"a":1}\n{"a":2}\n' > "$tmp/lines.jsonl"
printf '\xef\xbb\xbf{\n  "bom": true\n}' > "$tmp/bom.json"
expect() { # file expected-bytes-of-modified-save
    "$cli" save-as "$1" "$tmp/out.${1##*.}" --modified > /dev/null || { bad "save of $(basename "$1")"; return; }
    [ "$(cat "$tmp/out.${1##*.}"; echo x)" == "$(printf "$2"; echo x)" ] && ok || {
        bad "style of $(basename "$1")"; od -c "$tmp/out.${1##*.}" | head -5; }
}
# Untouched text is kept as it stands (2.50, the one-line list); only what changed is new.
expect "$tmp/two.json" '{\n  "a": [1, 2.50, "x"],\n  "b": {}\n}'
expect "$tmp/four.json" '{\n    "a": 1\n}'
expect "$tmp/tab.json" '{\n\t"a": [\n\t\ttrue\n\t]\n}'
expect "$tmp/min.json" '{"a":[1,{"b":null}]}'
expect "$tmp/crlf.json" '{\r\n  "a": 1\r\n}'
expect "$tmp/concat.json" '{\n  "x": 1\n}\n{\n  "x": 2\n}\n'
expect "$tmp/lines.jsonl" '{"a":1}\n{"a":2}\n'
expect "$tmp/bom.json" '{\n  "bom": true\n}'

# --patch applies a JSON Patch as edits first: only the patched value is written anew.
printf '[{"op": "replace", "path": "/b", "value": 5}, {"op": "add", "path": "/c", "value": [1.0]}]' > "$tmp/p.json"
"$cli" save-as "$tmp/two.json" "$tmp/patched.json" --patch "$tmp/p.json" > /dev/null && ok || bad "patched save"
[ "$(cat "$tmp/patched.json"; echo x)" == "$(printf '{\n  "a": [1, 2.50, "x"],\n  "b": 5,\n  "c": [\n    1\n  ]\n}'; echo x)" ] \
    && ok || { bad "patched save writes more than the patch"; cat "$tmp/patched.json"; }
printf '[{"op": "replace", "path": "/zz/0", "value": 5}]' > "$tmp/bad.json"
if "$cli" save-as "$tmp/two.json" "$tmp/never.json" --patch "$tmp/bad.json" 2> "$tmp/err"; then bad "bad patch saved"; else ok; fi
[ ! -e "$tmp/never.json" ] && ok || bad "a failed patch wrote its target"
"$cli" save-as "$tmp/two.json" "$tmp/never.json" --patch > /dev/null 2>&1; [ $? -eq 2 ] && ok || bad "--patch without a file"

# A failing save leaves the target untouched and says so.
printf '["keep"]' > "$tmp/target.csv"
if "$cli" save-as "$tmp/two.json" "$tmp/target.csv" --modified 2> "$tmp/err"; then bad "save to .csv succeeded"; else ok; fi
[ "$(cat "$tmp/target.csv")" == '["keep"]' ] && ok || bad "failed save changed the target"
grep -q '^Fehler beim Speichern: ' "$tmp/err" && ok || bad "no error text: $(cat "$tmp/err")"

echo "save-as: $pass passed, $fail failed"
[ $fail -eq 0 ]
