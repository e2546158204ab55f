#!/usr/bin/env bash
# A result cut by a limit says so on standard error: query --limit, and dups past the
# containers it visits.
set -u
cli=$1
fail=0
passed=0
expect_in() { # name needle haystack
    case $3 in
        *"$2"*) passed=$((passed + 1)) ;;
        *) printf 'FAIL %s\n  expected to contain: %s\n  actual: %s\n' "$1" "$2" "$3"; fail=1 ;;
    esac
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 -c 'import json; print(json.dumps([{"k": i % 3} for i in range(100050)]))' >"$tmp/doc.json"

err=$("$cli" query "$tmp/doc.json" '$[*].k' --limit 2 2>&1 >/dev/null)
expect_in "query --limit reached" "Grenze von 2 Treffern erreicht" "$err"
err=$("$cli" query "$tmp/doc.json" '$[0].k' --limit 2 2>&1 >/dev/null)
case $err in *Grenze*) printf 'FAIL query under the limit says nothing of it\n  %s\n' "$err"; fail=1 ;; *) passed=$((passed + 1)) ;; esac
err=$("$cli" dups "$tmp/doc.json" 2>&1 >/dev/null)
expect_in "dups past its limit" "nach 100.000 Containern aufgehört" "$err"

echo "$passed checks passed"
exit $fail
