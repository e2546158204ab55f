#!/usr/bin/env bash
# A file too large for memory fails with the bilingual message and status 1, never with an
# abort: reading it (a sparse 1 TiB file, through the host commands and the loader) and
# parsing it (a real document whose tree does not fit), as an array split across threads
# and as JSON Lines. A memory limit of the shell stands in for a small machine.
set -u
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }
message='Nicht genug Arbeitsspeicher: Die Datei ist zu groß. / Not enough memory: the file is too large.'

# expect LIMIT_KB NAME COMMAND...: the command ends with status 1 and the message.
expect() {
    local limit=$1 name=$2
    shift 2
    local err rc
    err=$( (ulimit -v "$limit"; "$@") 2>&1 >/dev/null)
    rc=$?
    [ "$rc" = 1 ] || bad "$name: status $rc, expected 1 ($err)"
    printf '%s\n' "$err" | grep -qF "$message" || bad "$name: no out-of-memory message: $err"
}

truncate -s 1T "$tmp/huge.json"
expect 3000000 "save-as of a 1 TiB file" "$cli" save-as "$tmp/huge.json" "$tmp/out.json"
expect 3000000 "read_file_raw of a 1 TiB file" "$cli" host read_file_raw "{\"path\":\"$tmp/huge.json\"}"
expect 3000000 "parse_json_compact of a 1 TiB file" "$cli" host parse_json_compact "{\"path\":\"$tmp/huge.json\"}"
[ -e "$tmp/out.json" ] && bad "a failed save-as wrote its target"

# About 100 MB of records: mapped, the text fits under the limit; its tree does not.
record='{"id": 123456, "name": "abcdefghij", "tags": ["x", "y", "z"], "ok": true},'
{ printf '[\n'; yes "$record" | head -n 1300000; printf '{}]\n'; } > "$tmp/records.json"
yes "${record%,}" | head -n 1300000 > "$tmp/records.jsonl"
expect 250000 "load of an array whose tree does not fit" "$cli" save-as "$tmp/records.json" "$tmp/o.json" --modified
expect 250000 "load of JSON Lines whose tree does not fit" "$cli" save-as "$tmp/records.jsonl" "$tmp/o.jsonl" --modified
# Given the memory, the same files load.
"$cli" parse "$tmp/records.jsonl" > /dev/null || bad "records.jsonl does not load without a limit"

[ "$fail" = 0 ] || exit 1
echo "out of memory: reported as errors, never an abort"
