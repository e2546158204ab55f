#!/usr/bin/env bash
# voxtrel-cli save-as over the corpus of real-world files: an unchanged save is a byte copy
# and a modified save reloads to the same document. The corpus is the folder that
# $VOXTREL_CORPUS_DIR names; without it the test is skipped (77).
set -u
cli=$1
corpus=${VOXTREL_CORPUS_DIR:-}
if [ -z "$corpus" ]; then
    echo "no corpus: set VOXTREL_CORPUS_DIR to a folder of real-world JSON files to run this test"
    exit 77
fi
if [ ! -d "$corpus" ]; then
    echo "corpus not found at $corpus: set VOXTREL_CORPUS_DIR"
    exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
pass=0
ok() { pass=$((pass + 1)); }
bad() { echo "FAIL $*"; fail=$((fail + 1)); }

# The document as the app sees it, in one canonical compact form.
canon() { "$cli" format "$1" --indent 0; }

for f in "$corpus"/*.json "$corpus"/*.ndjson "$corpus"/small/*.json; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    case "$name" in *.ndjson) ext=ndjson ;; *) ext=json ;; esac
    "$cli" save-as "$f" "$tmp/same.$ext" > /dev/null || { bad "unchanged save of $name"; continue; }
    cmp -s "$f" "$tmp/same.$ext" && ok || bad "unchanged save of $name is not a byte copy"
    "$cli" save-as "$f" "$tmp/mod.$ext" --modified > /dev/null || { bad "modified save of $name"; continue; }
    [ "$(canon "$f")" == "$(canon "$tmp/mod.$ext")" ] && ok || bad "modified save of $name reloads differently"
done
[ $pass -gt 40 ] || bad "only $pass checks ran over $corpus"

echo "save-as over the corpus: $pass passed, $fail failed"
[ $fail -eq 0 ]
