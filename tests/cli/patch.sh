#!/usr/bin/env bash
# JSON Patch round trips: random edit sequences on the project's fixtures, exported by
# voxtrel-cli makepatch (the app's patch export) and applied by voxtrel-cli patch and by
# python3-jsonpatch; plus patch's failures (a failing test operation, a missing path).
set -u
cli=$1
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }

if /usr/bin/python3 -c 'import jsonpatch' 2> /dev/null; then
    for f in "$here/../data/numbers.json" "$here/../data/styled-2space.json" "$here/../data/styled-tabs.json"; do
        /usr/bin/python3 "$here/patch_roundtrip.py" "$cli" "$f" 20 || bad "round trips on $f"
    done
else
    echo "python3-jsonpatch missing: only voxtrel-cli's own checks run"
fi

printf '{"a": [1, 2]}' > "$tmp/d.json"
printf '[{"op": "test", "path": "/a/0", "value": 1}, {"op": "add", "path": "/a/-", "value": 3}]' > "$tmp/ok.json"
got=$("$cli" patch "$tmp/d.json" "$tmp/ok.json" | tr -d ' \n')
[ "$got" == '{"a":[1,2,3]}' ] || bad "patch: $got"
printf '[{"op": "test", "path": "/a/0", "value": 2}]' > "$tmp/test.json"
got=$("$cli" patch "$tmp/d.json" "$tmp/test.json" 2>&1)
[ $? -eq 1 ] && [ "$got" == "Test fehlgeschlagen: /a/0" ] || bad "failing test: $got"
printf '[{"op": "remove", "path": "/b"}]' > "$tmp/missing.json"
got=$("$cli" patch "$tmp/d.json" "$tmp/missing.json" 2>&1)
[ "$got" == "Pfad nicht gefunden: /b" ] || bad "missing path: $got"

[ $fail -eq 0 ] && echo "all passed"
exit $fail
