#!/usr/bin/env bash
# voxtrel-cli's data tools (flatten, unflatten, pipeline, diff, profile, mask, bulk) on small
# documents: their output, their messages and exit status 1 on failure.
set -u
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }
# expect NAME EXPECTED COMMAND...: the command's output, then its messages (blanks and line
# ends removed).
expect() {
    local name=$1 want=$2 got
    shift 2
    got=$({ "$@" 2> "$tmp/err"; cat "$tmp/err"; } | tr -d ' \n\r')
    [ "$got" == "$want" ] || bad "$name: got $got, expected $want"
}

printf '[{"id": 1, "user": {"email": "a@x", "name": " Ann "}}, {"id": 2, "user": {"email": "b@x", "name": "Bob"}}]' > "$tmp/d.json"
printf '[{"id": 2, "user": {"email": "b@x", "name": "Bobby"}}, {"id": 3}]' > "$tmp/d2.json"
printf '[{"op": "flatten", "separator": "."}, {"op": "trim", "field": "user.name"}, {"op": "rename", "field": "user.email", "target": "mail"}]' > "$tmp/steps.json"
printf '{"a.b": 1, "a": 2}' > "$tmp/conflict.json"
printf '{"l": [1, {"x": 2}]}' > "$tmp/list.json"
printf '[{"op": "rename", "field": "user", "target": "id"}]' > "$tmp/clash.json"

expect flatten '[{"id":1,"user.email":"a@x","user.name":"Ann"},{"id":2,"user.email":"b@x","user.name":"Bob"}]' \
    "$cli" flatten "$tmp/d.json" --sep .
expect flatten-indices '{"l[0]":1,"l[1].x":2}' "$cli" flatten "$tmp/list.json" --arrays indices
expect unflatten-conflict 'DoppelteroderwidersprüchlicherPfad„a“' "$cli" unflatten "$tmp/conflict.json"
expect pipeline '[{"id":1,"user.name":"Ann","mail":"a@x"},{"id":2,"user.name":"Bob","mail":"b@x"}]' \
    "$cli" pipeline "$tmp/d.json" "$tmp/steps.json"
expect pipeline-message 'Schritt1:Zielfeldexistiertbereits:id' "$cli" pipeline "$tmp/d.json" "$tmp/clash.json"
expect mask '[{"id":1,"user":{"email":"***","name":"Ann"}},{"id":2,"user":{"email":"***","name":"Bob"}}]2replaced' \
    "$cli" mask "$tmp/d.json" --fields email --with '***'
expect bulk '[{"user":{"email":"a@x","name":"Ann"},"key":1},{"user":{"email":"b@x","name":"Bob"},"key":2}]2Änderungenangewendet' \
    "$cli" bulk "$tmp/d.json" renameKey id key
expect bulk-refused 'BitteKey-Nameeingeben' "$cli" bulk "$tmp/d.json" deleteKey ''
expect profile-limit 'Invalidrecordlimit' "$cli" profile "$tmp/d.json" --max-records 0

diff=$("$cli" diff "$tmp/d.json" "$tmp/d2.json" --key id | tr -d ' \n')
case "$diff" in
*'"key":1,"status":"removed"'*'"key":2,"status":"changed"'*'"path":"user.name","type":"changed","left":"Bob","right":"Bobby"'*'"key":3,"status":"added"'*) ;;
*) bad "diff: $diff" ;;
esac
expect diff-same '{"records":[],"unchanged":2,"duplicates":[],"missing":{"left":[],"right":[]}}' \
    "$cli" diff "$tmp/d.json" "$tmp/d.json" --key id
"$cli" diff "$tmp/d.json" "$tmp/d.json" --key id --all | tr -d ' \n' | grep -q '"key":2,"status":"unchanged"' \
    || bad "diff --all leaves out unchanged records"
csv=$("$cli" profile "$tmp/d.json" --csv --lang en)
printf '%s' "$csv" | head -1 | grep -q '"File";"Scope";"Total records"' || bad "profile csv header: $(printf '%s' "$csv" | head -1)"
printf '%s' "$csv" | grep -q '"id";"\[""id""\]";"false";"{""number"":2}";"2";"0";"0";"0";"false";"2";"1";"2";"1.5"' \
    || bad "profile csv row: $csv"

for failing in "flatten $tmp/missing.json" "pipeline $tmp/d.json $tmp/conflict.json" "diff $tmp/d.json $tmp/d2.json"; do
    # shellcheck disable=SC2086
    "$cli" $failing > /dev/null 2>&1
    rc=$?
    [ "$rc" == 1 ] || [ "$rc" == 2 ] || bad "$failing: status $rc"
done

[ "$fail" = 0 ] || exit 1
echo "data tools: all cases pass"
