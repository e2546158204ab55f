#!/usr/bin/env python3
"""Writes the multi-gigabyte inputs of bench/big_bench.sh from copies of the 200 MB records
that bench/gen_synthetic.py makes (written first when missing):

  big-array.json   one root array holding the records of every copy, indented like records.json
  big-concat.json  the copies of records.json one after another (concatenated values)
  big.jsonl        the copies of records.jsonl

  python3 bench/gen_big.py [--out /tmp/jsonbench] [--copies 25] [--only array,concat,jsonl]

25 copies make about 5 GB each. Files that exist with the right size are kept.
"""
import argparse
import os
import subprocess
import sys

BLOCK = 64 << 20


def copy_into(out, path, start=0, stop=None):
    with open(path, "rb") as f:
        f.seek(start)
        left = (stop if stop is not None else os.path.getsize(path)) - start
        while left > 0:
            block = f.read(min(BLOCK, left))
            if not block:
                break
            out.write(block)
            left -= len(block)


def write(target, size, fill):
    if os.path.exists(target) and os.path.getsize(target) == size:
        print(f"{os.path.basename(target)} {size} (kept)")
        return
    tmp = target + ".part"
    with open(tmp, "wb") as out:
        fill(out)
    os.replace(tmp, target)
    print(f"{os.path.basename(target)} {os.path.getsize(target)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default="/tmp/jsonbench")
    parser.add_argument("--copies", type=int, default=25)
    parser.add_argument("--only", default="array,concat,jsonl")
    args = parser.parse_args()
    kinds = set(args.only.split(","))
    records = os.path.join(args.out, "records.json")
    lines = os.path.join(args.out, "records.jsonl")
    if not (os.path.exists(records) and os.path.exists(lines)):
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "gen_synthetic.py"),
                        "--out", args.out, "--only", "records"], check=True)
    n = args.copies
    size = os.path.getsize(records)
    with open(records, "rb") as f:
        head = f.read(2)
        f.seek(size - 4)
        tail = f.read()
    assert head == b"[\n" and tail == b"}\n]\n", "records.json is not in the generator's form"
    # The elements of one copy: from after "[\n" to the last "}" (inclusive).
    body = (2, size - 3)
    if "array" in kinds:
        def fill_array(out):
            out.write(b"[\n")
            for i in range(n):
                copy_into(out, records, *body)
                out.write(b",\n" if i + 1 < n else b"\n]\n")
        write(os.path.join(args.out, "big-array.json"), 2 + n * (body[1] - body[0]) + 2 * (n - 1) + 3, fill_array)
    if "concat" in kinds:
        write(os.path.join(args.out, "big-concat.json"), n * size,
              lambda out: [copy_into(out, records) for _ in range(n)])
    if "jsonl" in kinds:
        write(os.path.join(args.out, "big.jsonl"), n * os.path.getsize(lines),
              lambda out: [copy_into(out, lines) for _ in range(n)])


if __name__ == "__main__":
    main()
