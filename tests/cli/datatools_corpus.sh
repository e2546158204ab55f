#!/usr/bin/env bash
# voxtrel-cli's data tools over the corpus of real-world files: flatten with indices and
# unflatten give the document back; profile, mask and a pipeline run on every file. The
# corpus is the folder that $VOXTREL_CORPUS_DIR names; without it the test is skipped (77).
set -u
cli=$1
corpus=${VOXTREL_CORPUS_DIR:-}
if [ -z "$corpus" ] || [ ! -d "$corpus" ]; then
    echo "no corpus: set VOXTREL_CORPUS_DIR to a folder of real-world JSON files to run this test"
    exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
count=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }
printf '[{"op": "flatten", "separator": "/", "arrays": "indices"}, {"op": "unflatten", "separator": "/"}]' > "$tmp/steps.json"
while IFS= read -r -d '' f; do
    name=$(basename "$f")
    canon=$("$cli" format "$f" --indent 0 2> /dev/null) || continue
    count=$((count + 1))
    "$cli" flatten "$f" --arrays indices > "$tmp/flat.json" || { bad "flatten $name"; continue; }
    "$cli" unflatten "$tmp/flat.json" > "$tmp/back.json" || { bad "unflatten $name"; continue; }
    [ "$("$cli" format "$tmp/back.json" --indent 0)" == "$canon" ] || bad "flatten and unflatten of $name differ"
    "$cli" pipeline "$f" "$tmp/steps.json" > "$tmp/piped.json" || { bad "pipeline $name"; continue; }
    [ "$("$cli" format "$tmp/piped.json" --indent 0)" == "$canon" ] || bad "pipeline round trip of $name differs"
    "$cli" profile "$f" --max-records all --nested > /dev/null || bad "profile $name"
    "$cli" mask "$f" --fields id,name > /dev/null 2>&1 || bad "mask $name"
done < <(find "$corpus" -name '*.json' -type f -print0)
[ "$count" -gt 0 ] || { echo "no JSON files in $corpus"; exit 77; }
[ "$fail" = 0 ] || exit 1
echo "data tools over $count corpus files: round trips and reports pass"
