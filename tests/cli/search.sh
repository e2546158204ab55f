#!/usr/bin/env bash
# voxtrel-cli search: match paths in the app's order, the options, JSON Lines, and the
# exit statuses of a load failure, a bad expression and bad arguments.
set -u
cli=$1
fail=0
passed=0
check() { # name expected actual
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
        fail=1
    else
        passed=$((passed + 1))
    fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%s' '{"name": "name", "b": "x", "a": "x", "2": "x", "list": [1, {"1": 2}, null, true, "Bob"], "n": null}' >"$tmp/doc.json"

out=$("$cli" search "$tmp/doc.json" name); rc=$?
check "key and value both match: twice" $'root.name\nroot.name' "$out"
check "status 0" 0 "$rc"

out=$("$cli" search "$tmp/doc.json" x)
check "member order: index names first, then insertion order" $'root["2"]\nroot.b\nroot.a' "$out"

out=$("$cli" search "$tmp/doc.json" '  BOB ')
check "trimmed, letter case ignored" 'root.list[4]' "$out"

out=$("$cli" search "$tmp/doc.json" 1 --keys)
check "--keys" 'root.list[1]["1"]' "$out"
out=$("$cli" search "$tmp/doc.json" 1 --values)
check "--values" 'root.list[0]' "$out"

out=$("$cli" search "$tmp/doc.json" null)
check "null never matches null" "" "$out"
out=$("$cli" search "$tmp/doc.json" true)
check "booleans as text" 'root.list[3]' "$out"

out=$("$cli" search "$tmp/doc.json" '^[ab]$' --regex)
check "--regex over keys" $'root.b\nroot.a' "$out"

out=$("$cli" search "$tmp/doc.json" '[' --regex 2>"$tmp/err"); rc=$?
check "bad expression status" 2 "$rc"
check "bad expression prints nothing" "" "$out"
check "bad expression message" "missing terminating ] for character class" "$(cat "$tmp/err")"

out=$("$cli" search "$tmp/doc.json" zzz); rc=$?
check "no match: nothing, status 0" "0:" "$rc:$out"

printf '{"a":"hit"}\r\n\r\n{"b":["hit"]}\r\n' >"$tmp/lines.jsonl"
out=$("$cli" search "$tmp/lines.jsonl" HIT)
check "JSON Lines load as an array of records" $'root[0].a\nroot[1].b[0]' "$out"

printf '{"a":1}\n{"a":"hit"}\n' >"$tmp/concat.json"
out=$("$cli" search "$tmp/concat.json" hit)
check "concatenated values load as an array" 'root[1].a' "$out"

"$cli" search "$tmp/missing.json" x >/dev/null 2>"$tmp/err"; rc=$?
check "missing file status" 1 "$rc"
check "missing file names the OS error" "yes" "$(grep -q 'No such file or directory (os error 2)' "$tmp/err" && echo yes)"

printf '{"a": ' >"$tmp/bad.json"
"$cli" search "$tmp/bad.json" x >/dev/null 2>"$tmp/err"; rc=$?
check "unparsable file status" 1 "$rc"
check "unparsable file has an error text" "yes" "$([ -s "$tmp/err" ] && echo yes)"

"$cli" search "$tmp/doc.json" >/dev/null 2>&1; rc=$?
check "missing query status" 2 "$rc"
"$cli" search "$tmp/doc.json" x --keys --values >/dev/null 2>&1; rc=$?
check "--keys with --values status" 2 "$rc"

# Deep nesting: no recursion anywhere on the way.
python3 -c 'import sys; d=100000; sys.stdout.write("["*d + "\"deep\"" + "]"*d)' >"$tmp/deep.json"
out=$("$cli" search "$tmp/deep.json" deep | wc -c)
check "deep document path" $((4 + 3 * 100000 + 1)) "$out"

if [ $fail -eq 0 ]; then
    echo "cli search: $passed passed"
fi
exit $fail
