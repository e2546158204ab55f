#!/usr/bin/env bash
# Every subcommand refuses an option its usage line does not name, with that line and exit
# status 2; the options it names, with their values, still work.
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
printf '%s' '[{"id": 1, "name": "a"}, {"id": 2, "name": "b"}]' >"$tmp/doc.json"

# A mistyped option, wherever it stands, for commands with and without options.
while IFS='|' read -r label args; do
    # shellcheck disable=SC2086
    err=$(eval "\"$cli\" $args" 2>&1 >/dev/null); rc=$?
    check "$label: status 2" 2 "$rc"
    case $err in
        *"unknown option"*"usage: voxtrel-cli "*) passed=$((passed + 1)) ;;
        *) printf 'FAIL %s: message\n  %s\n' "$label" "$err"; fail=1 ;;
    esac
done <<ROWS
query, last|query "$tmp/doc.json" '\$..id' --bogus
query, first|query --limt 1 "$tmp/doc.json" '\$..id'
format|format "$tmp/doc.json" --indnet 2
dups, no options at all|dups "$tmp/doc.json" --all
search|search "$tmp/doc.json" a --key
diff, after a value option|diff "$tmp/doc.json" "$tmp/doc.json" --key id --ignroe name
ROWS

out=$("$cli" query "$tmp/doc.json" '$..id' --limit 1 --paths); rc=$?
check "named options still work" 0 "$rc"
out=$("$cli" search "$tmp/doc.json" --regex '^a$'); rc=$?
check "a flag before the positional arguments" 0 "$rc"
out=$("$cli" diff "$tmp/doc.json" "$tmp/doc.json" --key id --all); rc=$?
check "value options and flags together" 0 "$rc"

echo "$passed checks passed"
exit $fail
