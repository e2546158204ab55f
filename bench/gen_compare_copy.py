#!/usr/bin/env python3
"""Writes the second file of the comparison benchmark (compare_view): a copy of a JSON array
of records in which a share of the records (1 % by default) is touched, a third each
changed (name and address.city), removed, and added as new records with fresh ids.

  python3 bench/gen_compare_copy.py /tmp/jsonbench/records.json /tmp/jsonbench/records-1pct.json
"""

import argparse
import json
import random
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source", help="a JSON file whose root is an array of records with an integer id")
    parser.add_argument("target", help="the copy to write")
    parser.add_argument("--share", type=float, default=0.01, help="share of records touched (default 0.01)")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    with open(args.source, encoding="utf-8") as f:
        records = json.load(f)
    if not isinstance(records, list) or not records:
        sys.exit("the source must hold an array of records")
    rng = random.Random(args.seed)
    count = len(records)
    per_kind = max(1, int(count * args.share) // 3)
    picked = rng.sample(range(count), 2 * per_kind)
    changed, removed = set(picked[:per_kind]), set(picked[per_kind:])
    next_id = 1 + max((r["id"] for r in records if isinstance(r.get("id"), int)), default=count)

    out = []
    for i, record in enumerate(records):
        if i in removed:
            continue
        if i in changed:
            record = dict(record)
            record["name"] = "%s (geändert)" % record.get("name", "")
            if isinstance(record.get("address"), dict):
                record["address"] = dict(record["address"], city="Changed")
        out.append(record)
    for j in range(per_kind):
        added = dict(records[rng.randrange(count)])
        added["id"] = next_id + j
        out.append(added)

    with open(args.target, "w", encoding="utf-8") as f:
        f.write(json.dumps(out, ensure_ascii=False, indent=2))
        f.write("\n")
    print("%s: %d records; %d changed, %d removed, %d added" % (args.target, len(out), per_kind, per_kind, per_kind))


if __name__ == "__main__":
    main()
