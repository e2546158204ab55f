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

# --standard: RFC 9535 as it stands, values always as a node list, normalized paths.
printf '{"users": [{"name": "Ann", "age": 41, "id": 1}, {"name": "bob", "age": 30, "id": 2}, {"name": "Cy", "age": 31.5}], "n": 12345678901234567890}' > "$tmp/s.json"
got=$("$cli" query "$tmp/s.json" '$.users[?@.age > 30].name' --standard 2> "$tmp/err" | tr -d ' \n')
[ "$got" == '["Ann","Cy"]' ] || bad "standard values: $got"
grep -qx '2 Treffer' "$tmp/err" || bad "standard count: $(cat "$tmp/err")"
got=$("$cli" query "$tmp/s.json" '$.users[-1].name' --standard 2> /dev/null | tr -d ' \n')
[ "$got" == '["Cy"]' ] || bad "one standard result stays in its list: $got"
got=$("$cli" query "$tmp/s.json" '$..id' --standard --paths 2> /dev/null | tr '\n' ' ')
[ "$got" == "\$['users'][0]['id'] \$['users'][1]['id'] " ] || bad "standard paths: $got"
got=$("$cli" query "$tmp/s.json" '$.users[?match(@.name, "\\p{Lu}.*")].id' --standard 2> /dev/null | tr -d ' \n')
[ "$got" == '[1]' ] || bad "match with a Unicode category: $got"
got=$("$cli" query "$tmp/s.json" '$[?@ == 12345678901234567890]' --standard 2> /dev/null | tr -d ' \n')
[ "$got" == '[12345678901234567890]' ] || bad "an exact literal compares by its digits: $got"
got=$("$cli" query "$tmp/s.json" '$[?@ == 12345678901234567891]' --standard 2> /dev/null | tr -d ' \n')
[ "$got" == '[]' ] || bad "a neighbouring literal differs: $got"
got=$("$cli" query "$tmp/s.json" '$.users[?@.age >]' --standard 2>&1 > /dev/null); rc=$?
[ $rc -eq 1 ] || bad "a bad standard query fails: $rc"
[ "$got" == 'Ungültiger JSONPath an Position 17: Wert, Abfrage oder Funktion erwartet, nicht "]"' ] || bad "standard error: $got"
"$cli" query "$tmp/missing.json" '$[' --standard > /dev/null 2> "$tmp/err"
grep -q 'Position 3' "$tmp/err" || bad "the query is refused before the file is read: $(cat "$tmp/err")"
got=$("$cli" query "$tmp/s.json" '$.users[*]' --standard --limit 1 2>&1 > /dev/null | tr '\n' ' ')
[ "$got" == '3 Treffer Grenze von 1 Treffern erreicht: weitere wurden nicht gesucht. ' ] || bad "standard limit: $got"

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
