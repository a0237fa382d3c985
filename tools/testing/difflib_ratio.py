#!/usr/bin/python3
"""difflib's similarity of byte strings.

Reads one pair per line on standard input, the two byte strings in hexadecimal
separated by one blank (an empty string is "-"). Writes, per pair, the ratio
of SequenceMatcher(None, a, b, autojunk=False) as float.hex(), so the caller
can compare it bit for bit.

With --time it writes instead the seconds that computing every ratio took,
reading and writing left out (for the benchmark beside it).
"""
import sys
import time
from difflib import SequenceMatcher


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def main():
    pairs = [tuple(unhex(t) for t in line.split()) for line in sys.stdin if line.strip()]
    start = time.perf_counter()
    ratios = [SequenceMatcher(None, a, b, autojunk=False).ratio() for a, b in pairs]
    seconds = time.perf_counter() - start
    if "--time" in sys.argv[1:]:
        print(seconds)
    else:
        sys.stdout.write("".join(r.hex() + "\n" for r in ratios))


if __name__ == "__main__":
    main()
