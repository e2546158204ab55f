#!/usr/bin/env python3
"""Writes the small test files of this folder (run it from anywhere; it writes beside itself).

The files are committed; run this again only to change them. Every file is a few KB and
stands for one way a document file can be written:

  styled-2space.json          the "styled" document, 2-space indent, LF, raw UTF-8
  styled-4space-crlf.json     the same document, 4-space indent, CR LF
  styled-tabs.json            the same document, tab indent
  styled-bom.json             the same document behind a UTF-8 byte order mark
  styled-compact-escaped.json the same document minified, every non-ASCII character as
                              \\uXXXX (surrogate pairs outside the BMP)
  concatenated.json           several values one after another (indented, glued, scalars)
  records.jsonl               JSON Lines with LF and one blank line
  records-crlf.ndjson         JSON Lines with CR LF
  numbers.json                integers beyond 2^53 and 2^64, exponents, -0, extreme doubles
  deep.json                   120 levels of objects and arrays, minified
  invalid-utf8.json           an indented document holding byte sequences that are not UTF-8

Written by hand, not by this script: schema/, a small order document with three errors
against orders.schema.json, and broken.schema.json, whose $ref names a file that is missing.

The styled document mixes scripts (Latin, Cyrillic, Greek, CJK, Hebrew, Arabic, emoji),
escapes (quote, backslash, tab, newline, U+0001, U+2028), strings that look like literals,
empty containers and big numbers.
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))

STYLED = {
    "title": "Fixture \u2014 one document, many spellings",
    "people": [
        {"id": 1, "name": "Zo\u00eb \u0141ukasz", "city": "Z\u00fcrich", "active": True, "manager": None,
         "tags": ["alpha", "\u0435\u043b\u043a\u0430", "\u03b5\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", ""],
         "score": -12.5},
        {"id": 2, "name": "\u592a\u90ce \u5c71\u7530", "city": "\u6771\u4eac", "active": False, "manager": 1,
         "tags": ["emoji \U0001F600\U0001F389", "\U0001F984"], "score": 99.125},
        {"id": 3, "name": "\u05d3\u05d5\u05d3 \u0645\u062d\u0645\u062f", "city": "\u05ea\u05dc \u05d0\u05d1\u05d9\u05d1",
         "active": True, "manager": 2, "tags": [], "score": 0},
    ],
    "escapes": {
        "quote": "say \"hi\"",
        "backslash": "C:\\path\\file",
        "controls": "tab\there\nnew line\u0001end",
        "slash": "a/b",
        "separator": "line\u2028separator",
        "nbsp": "\u00a0leading",
    },
    "numbers": {
        "int": 42,
        "negative": -7,
        "pi": 3.141592653589793,
        "avogadro": 6.02214076e+23,
        "tiny": 1e-07,
        "beyond_2_53": 9007199254740993,
        "max_uint64": 18446744073709551615,
        "min_int64": -9223372036854775808,
        "huge": 123456789012345678901234567890,
        "max_double": 1.7976931348623157e+308,
    },
    "looks_like": ["null", "true", "false", "123", "-0", "1e5"],
    "empty": {"object": {}, "array": [], "string": ""},
    "matrix": [[1, 2, 3], [4, 5, 6], [[], {}]],
    "\u30ad\u30fc with space": "key with CJK and a space",
}

RECORD_CITIES = ["Krak\u00f3w", "S\u00e3o Paulo", "\u041c\u043e\u0441\u043a\u0432\u0430", "Reykjav\u00edk",
                 "\uc11c\uc6b8", "Lagos"]


def record(i):
    return {"id": i, "user": "user%d@example.org" % i, "city": RECORD_CITIES[i % len(RECORD_CITIES)],
            "even": i % 2 == 0, "ratio": round(i / 7, 6), "tags": ["t%d" % (i % 3)] * (i % 3),
            "note": None if i % 4 else "line one\nline two"}


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def text(value, indent=None, ascii_only=False):
    if indent is None:
        return json.dumps(value, ensure_ascii=ascii_only, separators=(",", ":"))
    return json.dumps(value, ensure_ascii=ascii_only, indent=indent)


def deep(levels):
    # Alternates an object {"level": n, "next": ...} and an array [n, ...]; `levels`
    # containers in all, under the 128 levels the host's reader accepts.
    out, close = [], []
    for n in range(levels):
        if n % 2 == 0:
            out.append('{"level":%d,"next":' % n)
            close.append("}")
        else:
            out.append("[%d," % n)
            close.append("]")
    out.append('"bottom"')
    return "".join(out) + "".join(reversed(close))


def main():
    two = text(STYLED, 2) + "\n"
    write("styled-2space.json", two.encode())
    write("styled-4space-crlf.json", (text(STYLED, 4) + "\n").replace("\n", "\r\n").encode())
    write("styled-tabs.json", (text(STYLED, "\t") + "\n").encode())
    write("styled-bom.json", b"\xef\xbb\xbf" + two.encode())
    write("styled-compact-escaped.json", text(STYLED, ascii_only=True).encode())

    concatenated = [text({"batch": 1, "items": [record(1), record(2)]}, 2), text({"batch": 2, "items": []}, 2),
                    text([record(3)]) + text({"glued": True}), "17", '"a string value"', "null"]
    write("concatenated.json", ("\n".join(concatenated) + "\n").encode())

    lines = [text(record(i)) for i in range(12)]
    write("records.jsonl", ("\n".join(lines[:6]) + "\n\n" + "\n".join(lines[6:]) + "\n").encode())
    write("records-crlf.ndjson", ("\r\n".join(lines) + "\r\n").encode())

    # Written by hand: each spelling is the point, so no serialiser rewrites them.
    numbers = ("[\n  0,\n  -0,\n  1.0,\n  -1.50,\n  1e3,\n  1E-3,\n  2.5e+10,\n  0.1,\n"
               "  9007199254740992,\n  9007199254740993,\n  -9223372036854775808,\n  -9223372036854775809,\n"
               "  18446744073709551615,\n  18446744073709551616,\n  123456789012345678901234567890,\n"
               "  -98765432109876543210.5,\n  1.7976931348623157e308,\n  2.2250738585072014e-308,\n  5e-324,\n"
               "  {\"id\": 12345678901234567890, \"price\": 19.99, \"count\": 3}\n]\n")
    write("numbers.json", numbers.encode())

    write("deep.json", (deep(120) + "\n").encode())

    # Latin-1 bytes, a cut three-byte sequence, an overlong slash, a lone continuation
    # byte and an encoded surrogate, in values and in a member name.
    invalid = (b'{\n  "latin1": "caf\xe9 na\xefve",\n  "cut": "euro \xe2\x82",\n  "overlong": "\xc0\xaf",\n'
               b'  "continuation": "a\x80b",\n  "surrogate": "\xed\xa0\x80",\n  "n\xe4me": [\n    1,\n'
               b'    "ok \xc3\xa9"\n  ]\n}\n')
    write("invalid-utf8.json", invalid)


if __name__ == "__main__":
    main()
