#!/usr/bin/env bash
# voxtrel-cli's inspection tools: query prints what the query bar's export writes (or the
# paths), honours the result limit, and refuses bad arguments; schema prints the tree; dups the duplicate groups.
set -u
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }

printf '{"users": [{"name": "a", "id": 1}, {"id": 2}, {"name": "c", "x": {"name": "d"}}]}' > "$tmp/d.json"

got=$("$cli" query "$tmp/d.json" '$.users[*].name' 2> "$tmp/err" | tr -d ' \n')
[ "$got" == '["a","c"]' ] || bad "query values: $got"
grep -qx '2 Treffer' "$tmp/err" || bad "query count: $(cat "$tmp/err")"
got=$("$cli" query "$tmp/d.json" '..name' --paths 2> /dev/null | tr '\n' ' ')
[ "$got" == 'root.users[0].name root.users[2].name root.users[2].x.name ' ] || bad "query paths: $got"
got=$("$cli" query "$tmp/d.json" '$.users[1]' 2> /dev/null | tr -d ' \n')
[ "$got" == '{"id":2}' ] || bad "one result is the value itself: $got"
got=$("$cli" query "$tmp/d.json" '..name' --limit 1 --paths 2> /dev/null | wc -l)
[ "$got" -eq 2 ] || bad "limit 1 keeps the branch that passed it: $got"
"$cli" query "$tmp/d.json" '$' --limit x > /dev/null 2>&1
[ $? -eq 1 ] || bad "a bad limit fails"
"$cli" query "$tmp/missing.json" '$' > /dev/null 2>&1
[ $? -eq 1 ] || bad "a missing file fails"
"$cli" query "$tmp/d.json" > /dev/null 2>&1
[ $? -eq 2 ] || bad "no query: usage"

got=$("$cli" schema "$tmp/d.json")
want='object { (1 keys)
  "users" *: 
    array [ (3 items)]
      object {
        "name" ?: string
        "id" ?: number
        "x" ?: 
          object {
            "name" *: string
          }
      }
}'
[ "$got" == "$want" ] || bad "schema: $got"
"$cli" schema > /dev/null 2>&1
[ $? -eq 2 ] || bad "schema without a file: usage"

printf '[{"a": 1}, {"a": 2}, {"a": 1}, [{"a": 1}]]' > "$tmp/dups.json"
got=$("$cli" dups "$tmp/dups.json" 2> "$tmp/err")
want='3× identisch: {"a":1}
  root[0]
  root[2]
  root[3][0]'
[ "$got" == "$want" ] || bad "dups: $got"
grep -qx '1 Duplikat-Gruppen gefunden' "$tmp/err" || bad "dups count: $(cat "$tmp/err")"

[ $fail -eq 0 ] && echo "all passed"
exit $fail
