#!/usr/bin/env python3
"""Patch round trips for one JSON file: a number of random edit sequences (members added,
removed, renamed and replaced, elements inserted, replaced and removed; names with "/" and
"~" among them), each exported by `voxtrel-cli makepatch` and applied to the original by
`voxtrel-cli patch` and by python3-jsonpatch; both must give the edited document, compared
as values. Prints one line per failure; exit status 1 when any failed.

  patch_roundtrip.py CLI FILE [SEQUENCES] [SEED]
"""

import copy
import json
import os
import random
import subprocess
import sys
import tempfile

import jsonpatch

NAMES = ["a", "b/c", "~d", "e~1f", "", "0", "name", "x/~y"]


def containers(doc):
    out = []
    stack = [doc]
    while stack and len(out) < 5000:
        v = stack.pop()
        if isinstance(v, (list, dict)):
            out.append(v)
            stack.extend(v.values() if isinstance(v, dict) else v)
    return out


def value(rng):
    return rng.choice([1, 2.5, "s", None, True, [1, {"k": "v"}], {"n": [0]}])


def edit(doc, rng, count):
    for _ in range(count):
        target = rng.choice(containers(doc))
        op = rng.randrange(4)
        if isinstance(target, dict):
            keys = list(target.keys())
            if op == 0 and keys:
                del target[rng.choice(keys)]
            elif op == 1 and keys:
                old = rng.choice(keys)
                new = rng.choice(NAMES) + str(rng.randrange(3))
                if new not in target:
                    target[new] = target.pop(old)
            else:
                target[rng.choice(NAMES)] = value(rng)
        else:
            if op == 0 and target:
                del target[rng.randrange(len(target))]
            elif op == 1:
                target.insert(rng.randrange(len(target) + 1), value(rng))
            elif op == 2 and target:
                target[rng.randrange(len(target))] = value(rng)
            else:
                target.append(value(rng))


def same(a, b):
    """Equal as JSON values. A number may come back in another spelling of the same binary64
    value ("-98765432109876540000" for -9.876543210987654e+19), which Python reads as an int."""
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b or float(a) == float(b)
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def main():
    cli, path = sys.argv[1], sys.argv[2]
    sequences = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 7)
    with open(path, encoding="utf-8") as f:
        original = json.load(f)
    if not isinstance(original, (list, dict)):
        original = [original]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        before = os.path.join(tmp, "before.json")
        after = os.path.join(tmp, "after.json")
        patch = os.path.join(tmp, "patch.json")
        with open(before, "w", encoding="utf-8") as f:
            json.dump(original, f)
        for n in range(sequences):
            edited = copy.deepcopy(original)
            edit(edited, rng, rng.randrange(1, 25))
            with open(after, "w", encoding="utf-8") as f:
                json.dump(edited, f)
            with open(patch, "w", encoding="utf-8") as f:
                subprocess.run([cli, "makepatch", before, after], stdout=f, stderr=subprocess.DEVNULL, check=True)
            ours = subprocess.run([cli, "patch", before, patch], capture_output=True, check=False)
            if ours.returncode != 0 or not same(json.loads(ours.stdout), edited):
                print(f"FAIL {path} sequence {n}: voxtrel-cli patch: {ours.stderr.decode()[:200]}")
                failures += 1
            with open(patch, encoding="utf-8") as f:
                theirs = jsonpatch.apply_patch(original, json.load(f))
            if not same(theirs, edited):
                print(f"FAIL {path} sequence {n}: python3-jsonpatch gives another document")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
