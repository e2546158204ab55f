#!/usr/bin/env python3
"""Writes the large synthetic inputs of the benchmarks: the same bytes for the same options.

Files written into --out (default /tmp/jsonbench):
  records.json      a root array of record objects, two-space indent, about --size-mb MB
  records.min.json  the same records without white space
  records.jsonl     one record per line, about --size-mb MB; its first lines are the
                    records of records.json, then more of them
  wide.json         one object of --wide-members members, two-space indent
  deep.json         --deep-depth arrays nested in one another: [[[...]]]
  MANIFEST.txt      bytes and counts of each file (values: every JSON value, containers
                    included, member names not)

A record holds about forty values of every kind: small and large integers (some beyond
2^53 and up to 2^64 - 1), decimals and exponent forms, booleans, nulls, nested objects,
arrays of strings, numbers and objects, empty containers, and text in several scripts
(Latin, Cyrillic, Greek, CJK, Arabic, Hebrew, emoji outside the BMP) with characters that
need escapes (quote, backslash, tab, newline, U+0001). Every 16th record spells non-ASCII
characters as \\uXXXX escapes, the others as raw UTF-8. About one record in a hundred
carries a long text of a few KB.

Only the standard library; the sequence of random.Random(seed).random(), which Python
keeps stable, is the one source of variation.

  python3 bench/gen_synthetic.py                                  # everything, 200 MB
  python3 bench/gen_synthetic.py --out /tmp/jsonbench --only records
  python3 bench/gen_synthetic.py --out /tmp/small --size-mb 5 --only records,deep
"""
import argparse
import json
import os
import random
import sys
import time

KINDS = ("records", "wide", "deep")

GIVEN = ["Amara", "Björn", "Chloé", "Dmitri", "Émile", "Fatima", "Giulia", "Hiroshi", "Ингрид", "Олег",
         "Σοφία", "Νίκος", "美咲", "伟", "지훈", "Yusuf", "Zoë", "Łucja", "Şule", "Ngozi", "O'Neill",
         "Anne-Marie", "Kai \"K\"", "🙂Sunny"]
FAMILY = ["Adeyemi", "Bergström", "Castillo", "Dubois", "Eriksen", "Fischer", "Горбунова", "Смирнов",
          "Κωνσταντίνου", "佐藤", "陈", "김", "Özdemir", "Wójcik", "Nakashima", "McAllister", "da Silva",
          "الحسن", "לוי", "Nguyễn", "🌵Cactus"]
CITIES = ["Mumbai", "Lagos", "Zürich", "São Paulo", "Санкт-Петербург", "東京", "서울", "Kraków", "Αθήνα",
          "القاهرة", "ירושלים", "Reykjavík", "Québec", "Hà Nội", "İzmir", "Berlin", "Lima", "Nairobi",
          "Montréal", "Ōita", "Tromsø"]
COUNTRIES = ["IN", "NG", "CH", "BR", "RU", "JP", "KR", "PL", "GR", "EG", "IL", "IS", "CA", "VN", "TR",
             "DE", "PE", "KE", "NO"]
STREETS = ["High Street", "Hauptstraße", "Avenida Paulista", "Невский проспект", "表参道", "ul. Długa",
           "Rue du Bac", "Calle Mayor", "Baker Street \"221B\"", "D:\\roads\\main"]
DOMAINS = ["com", "org", "de", "jp"]
LABELS = ["red", "green", "blue", "urgent", "archived", "json", "日本語", "русский", "ελληνικά",
          "emoji🎉", "quote\"d", "back\\slash", "tab\tbed", "two\nlines", "ctl\u0001x", "", "null",
          "true", "false", "0", "-1", "1e9", "<b>&amp;</b>", " padded ", "\u00a0nbsp", "zero\u200bwidth",
          "עברית", "عربي"]
WORDS = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do",
         "eiusmod", "tempor", "incididunt", "labore", "magna", "aliqua", "Übermaß", "данные", "δεδομένα",
         "データ", "بيانات", "🚀", "€42", "½", "\"quoted\"", "path\\to", "tab\there", "line\nbreak"]
LARGE_INTEGERS = [9007199254740993, 18446744073709551615, 9223372036854775807, -9223372036854775808,
                  10000000000000000001, 4611686018427387904]
ODD_DECIMALS = [0.0, -0.0, 1e-07, 2.5e-12, 6.62607015e-34, 1.7976931348623157e+308, 5e-324, 0.1, 1e+21,
                299792458.5]


class Dice:
    """Choices drawn from one seeded stream."""

    def __init__(self, seed):
        self.random = random.Random(seed).random

    def below(self, n):
        return int(self.random() * n)

    def one_of(self, items):
        return items[self.below(len(items))]

    def odds(self, p):
        return self.random() < p

    def words(self, n):
        return " ".join(self.one_of(WORDS) for _ in range(n))


def make_record(d, i):
    given, family = d.one_of(GIVEN), d.one_of(FAMILY)
    record = {
        "id": i,
        "uid": "%08x-%04x-%04x-%012x" % (d.below(1 << 32), d.below(1 << 16), d.below(1 << 16), d.below(1 << 48)),
        "name": given + " " + family,
        "email": "user%d@example.%s" % (i, d.one_of(DOMAINS)),
        "active": d.odds(0.6),
        "admin": d.odds(0.05),
        "age": 16 + d.below(80),
        "rating": round(d.random() * 5, 2),
        "balance": None if d.odds(0.15) else round(d.random() * 250000 - 50000, 2),
        "fraction": d.random(),
        "address": {
            "street": "%d %s" % (1 + d.below(2000), d.one_of(STREETS)),
            "city": d.one_of(CITIES),
            "postcode": "%05d" % d.below(100000),
            "country": d.one_of(COUNTRIES),
            "location": {"lat": round(d.random() * 180 - 90, 6), "lon": round(d.random() * 360 - 180, 6)},
            "floor": None if d.odds(0.5) else d.below(40),
        },
        "labels": [d.one_of(LABELS) for _ in range(d.below(6))],
        "readings": [d.below(10000) if d.odds(0.4) else round(d.random() * 1000 - 500, 3) for _ in range(d.below(7))],
        "contacts": [{"id": d.below(50_000_000), "name": d.one_of(GIVEN), "primary": d.odds(0.3)}
                     for _ in range(d.below(4))],
        "settings": {},
        "history": [],
        "registered": "20%02d-%02d-%02dT%02d:%02d:%02dZ" % (d.below(26), 1 + d.below(12), 1 + d.below(28),
                                                           d.below(24), d.below(60), d.below(60)),
        "comment": None if d.odds(0.35) else d.words(2 + d.below(14)),
    }
    if d.odds(0.3):
        record["settings"] = {"theme": d.one_of(["dark", "light", "system"]), "level": d.below(8),
                              "flags": [] if d.odds(0.5) else [d.odds(0.5), None, d.below(3)]}
    if d.odds(0.2):
        record["history"] = [{"at": d.below(1 << 31), "event": d.one_of(["login", "logout", "edit"])}
                             for _ in range(1 + d.below(3))]
    if d.odds(0.06):
        record["external_id"] = d.one_of(LARGE_INTEGERS)
    if d.odds(0.06):
        record["measure"] = d.one_of(ODD_DECIMALS)
    if d.odds(0.01):
        record["essay"] = d.words(200 + d.below(500))
    return record


def count_values(value):
    count, todo = 0, [value]
    while todo:
        v = todo.pop()
        count += 1
        if isinstance(v, dict):
            todo.extend(v.values())
        elif isinstance(v, list):
            todo.extend(v)
    return count


def write_records(out, target_bytes, seed, log):
    d = Dice(seed)
    indented = open(os.path.join(out, "records.json"), "wb")
    minified = open(os.path.join(out, "records.min.json"), "wb")
    lines = open(os.path.join(out, "records.jsonl"), "wb")
    indented.write(b"[\n")
    minified.write(b"[")
    indented_bytes, lines_bytes = 2, 0
    array_records = array_values = lines_values = 0
    array_open = True
    i = 0
    started = time.time()
    while array_open or lines_bytes < target_bytes:
        record = make_record(d, i)
        escaped = i % 16 == 15
        values = count_values(record)
        compact = json.dumps(record, ensure_ascii=escaped, separators=(",", ":"))
        line = (compact + "\n").encode("utf-8")
        lines.write(line)
        lines_bytes += len(line)
        lines_values += values
        if array_open:
            # json.dumps with an indent writes ",\n" and ": " and never a raw newline inside a
            # string, so shifting every line by one level nests the record in the array.
            text = "  " + json.dumps(record, ensure_ascii=escaped, indent=2).replace("\n", "\n  ")
            piece = ((",\n" if i else "") + text).encode("utf-8")
            indented.write(piece)
            minified.write(((',' if i else '') + compact).encode("utf-8"))
            indented_bytes += len(piece)
            array_records += 1
            array_values += values
            array_open = indented_bytes + 3 < target_bytes
        i += 1
        if i % 100000 == 0:
            log("records: %d, %.0f MB of JSON Lines, %.0f s" % (i, lines_bytes / 1e6, time.time() - started))
    indented.write(b"\n]\n")
    minified.write(b"]\n")
    for f in (indented, minified, lines):
        f.close()
    array = "records=%d values=%d" % (array_records, array_values + 1)
    return {"records.json": array, "records.min.json": array,
            "records.jsonl": "lines=%d values=%d" % (i, lines_values)}


def write_wide(out, members, seed):
    d = Dice(seed + 1)
    values = 1
    with open(os.path.join(out, "wide.json"), "wb") as f:
        parts = ["{"]
        for i in range(members):
            kind = i % 7
            if kind == 0:
                v = str(d.below(1 << 31))
            elif kind == 1:
                v = repr(round(d.random() * 2000 - 1000, 4))
            elif kind == 2:
                v = json.dumps(d.one_of(GIVEN) + " " + d.one_of(CITIES), ensure_ascii=False)
            elif kind == 3:
                v = "true" if d.odds(0.5) else "null"
            elif kind == 4:
                v = json.dumps(d.one_of(LABELS), ensure_ascii=False)
            elif kind == 5:
                v = "[%d, %d, %d]" % (d.below(10), d.below(100), d.below(1000))
                values += 3
            else:
                v = '{"x": %d, "y": %s}' % (d.below(500), "false" if d.odds(0.5) else "true")
                values += 2
            values += 1
            parts.append('%s\n  "key_%07d": %s' % ("," if i else "", i, v))
            if len(parts) >= 20000:
                f.write("".join(parts).encode("utf-8"))
                parts = []
        parts.append("\n}\n")
        f.write("".join(parts).encode("utf-8"))
    return {"wide.json": "members=%d values=%d" % (members, values)}


def write_deep(out, depth):
    with open(os.path.join(out, "deep.json"), "wb") as f:
        f.write(b"[" * depth + b"]" * depth + b"\n")
    return {"deep.json": "depth=%d values=%d" % (depth, depth)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default="/tmp/jsonbench", help="folder to write into (created if missing)")
    parser.add_argument("--only", default=",".join(KINDS), help="comma list of: records, wide, deep")
    parser.add_argument("--size-mb", type=float, default=200.0,
                        help="size of records.json and of records.jsonl in MB of 10^6 bytes (default 200)")
    parser.add_argument("--wide-members", type=int, default=2_000_000)
    parser.add_argument("--deep-depth", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    kinds = [k for k in args.only.split(",") if k]
    unknown = sorted(set(kinds) - set(KINDS))
    if unknown or not kinds:
        parser.error("--only takes a comma list of records, wide, deep (got %r)" % args.only)
    os.makedirs(args.out, exist_ok=True)

    def log(text):
        print(text, file=sys.stderr, flush=True)

    started = time.time()
    counts = {}
    if "records" in kinds:
        counts.update(write_records(args.out, int(args.size_mb * 1e6), args.seed, log))
    if "wide" in kinds:
        counts.update(write_wide(args.out, args.wide_members, args.seed))
    if "deep" in kinds:
        counts.update(write_deep(args.out, args.deep_depth))
    log("written in %.1f s" % (time.time() - started))

    # The manifest keeps the lines of files this run did not write.
    manifest = os.path.join(args.out, "MANIFEST.txt")
    entries = {}
    if os.path.exists(manifest):
        with open(manifest) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    entries[line.split()[0]] = line.rstrip("\n")
    for name, info in counts.items():
        entries[name] = "%s %d %s" % (name, os.path.getsize(os.path.join(args.out, name)), info)
    with open(manifest, "w") as f:
        f.write("# file bytes counts\n")
        for name in sorted(entries):
            f.write(entries[name] + "\n")
    for name in sorted(counts):
        print(entries[name])


if __name__ == "__main__":
    main()
