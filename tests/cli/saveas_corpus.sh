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
# One value patched in each JSON file: outside that value, the saved bytes are the source's.
for f in "$corpus"/*.json "$corpus"/small/*.json; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    python3 - "$f" "$tmp/patch.json" <<'PY' || continue
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
stack, ptr = [(doc, "")], None
while stack and ptr is None:
    v, p = stack.pop(0)
    items = v.items() if isinstance(v, dict) else enumerate(v) if isinstance(v, list) else []
    for k, c in items:
        q = p + "/" + str(k).replace("~", "~0").replace("/", "~1")
        if not isinstance(c, (dict, list)):
            ptr = q
            break
        stack.append((c, q))
if ptr is None:
    sys.exit(1)
json.dump([{"op": "replace", "path": ptr, "value": "voxtrel-edited"}], open(sys.argv[2], "w"))
PY
    "$cli" save-as "$f" "$tmp/one.json" --patch "$tmp/patch.json" > /dev/null || { bad "patched save of $name"; continue; }
    python3 - "$f" "$tmp/one.json" <<'PY' && ok || bad "patched save of $name changed more than the value"
import json, sys
src = open(sys.argv[1], "rb").read()
out = open(sys.argv[2], "rb").read()
src = src.lstrip(b"\xef\xbb\xbf").strip(b" \t\r\n")  # the save writes no BOM and no blanks around
mark = b'"voxtrel-edited"'
a = out.find(mark)
rest = len(out) - a - len(mark)
b = len(src) - rest
ok = a >= 0 and out[:a] == src[:a] and out[a + len(mark):] == src[b:] and a <= b
if ok:
    try:
        ok = not isinstance(json.loads(src[a:b]), (dict, list))
    except ValueError:
        ok = False
sys.exit(0 if ok else 1)
PY
done
[ $pass -gt 40 ] || bad "only $pass checks ran over $corpus"

echo "save-as over the corpus: $pass passed, $fail failed"
[ $fail -eq 0 ]
