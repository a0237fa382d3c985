#!/usr/bin/python3
"""Checks a JSON document written by the program against Python's own reader.

The document (file named by argv[1]) is an array of [hex, number] pairs: hex is
the exact double as float.hex() gives it, number the program's text for it.
Every number must read back as exactly that double and must use no more
significant digits than Python's shortest repr. Prints the faults; exit 1 on any.
"""
import json
import re
import sys


def significant(text):
    mantissa = re.split(r"[eE]", text)[0].lstrip("-").replace(".", "")
    mantissa = mantissa.lstrip("0").rstrip("0")
    return max(len(mantissa), 1)


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    raw.decode("utf-8", errors="strict")
    # Keep each number's text as written, so its digits can be counted.
    pairs = json.loads(raw, parse_float=lambda s: s, parse_int=lambda s: s)
    faults = 0
    for hexed, text in pairs:
        want = float.fromhex(hexed)
        got = float(text)
        if got != want or (want == 0 and str(got) != str(want)):
            print("reads back wrong:", hexed, text)
            faults += 1
        elif significant(text) > significant(repr(want)):
            print("not shortest:", hexed, text, "python:", repr(want))
            faults += 1
        elif not re.search(r"[.eE]", text):
            print("a float written like an integer:", text)
            faults += 1
    print(len(pairs), "numbers checked,", faults, "faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
