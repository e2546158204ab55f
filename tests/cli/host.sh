#!/usr/bin/env bash
# voxtrel-cli host: one call, errors, raw bytes, and a batch sharing the host's stores.
set -u
cli=$1
fail=0
check() { # name expected actual
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
        fail=1
    fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

out=$("$cli" host get_file_size '{"filePath":"x.json"}' 2>&1); rc=$?
check "missing key text" 'invalid args `path` for command `get_file_size`: command get_file_size missing required key path' "$out"
check "missing key status" 1 "$rc"

out=$("$cli" host nope '{}' 2>&1); rc=$?
check "unknown command" "Command nope not found" "$out"
check "unknown command status" 1 "$rc"

out=$("$cli" host nope '{' 2>/dev/null); rc=$?
check "malformed arguments status" 1 "$rc"

export XDG_CONFIG_HOME=$tmp/config
out=$("$cli" host save_window_state '{"width":1024,"height":700,"x":3,"y":4}'); rc=$?
check "save_window_state" "null" "$out"
out=$("$cli" host get_window_state)
check "get_window_state" '{"width":1024,"height":700,"x":3,"y":4}' "$out"

out=$(printf '%s\n' '{"cmd":"set_menu_language","args":{"lang":"en"}}' '{"cmd":"nope"}' 'garbage' \
    '{"cmd":"get_window_state"}' '{"cmd":"exit_application"}' '{"cmd":"get_window_state"}' | "$cli" host --batch); rc=$?
expected='{"ok":null}
{"error":"Command nope not found"}
{"error":"invalid request: expected value at line 1 column 1"}
{"ok":{"width":1024,"height":700,"x":3,"y":4}}
{"ok":null}'
check "batch answers, stopping at exit_application" "$expected" "$out"
check "batch status" 0 "$rc"

[ $fail -eq 0 ] && echo "cli host: all checks passed"
exit $fail
