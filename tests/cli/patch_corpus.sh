#!/usr/bin/env bash
# JSON Patch round trips on every file of the corpus (random edit sequences, exported by
# voxtrel-cli makepatch, applied by voxtrel-cli patch and by python3-jsonpatch). The corpus
# is the folder that $VOXTREL_CORPUS_DIR names; without it the test is skipped (77).
set -u
cli=$1
here=$(dirname "$0")
corpus=${VOXTREL_CORPUS_DIR:-}
if [ -z "$corpus" ] || [ ! -d "$corpus" ]; then
    echo "no corpus: set VOXTREL_CORPUS_DIR to a folder of real-world JSON files to run this test"
    exit 77
fi
fail=0
count=0
while IFS= read -r -d '' f; do
    /usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$f" 2> /dev/null || continue
    /usr/bin/python3 "$here/patch_roundtrip.py" "$cli" "$f" 3 || fail=$((fail + 1))
    count=$((count + 1))
done < <(find "$corpus" -name '*.json' -size -20M -print0 | sort -z)
echo "$count files, $fail with failures"
exit $fail
