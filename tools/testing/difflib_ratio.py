#!/usr/bin/python3
"""difflib's similarity of byte strings.

Reads one pair per line on standard input, the two byte strings in hexadecimal
separated by one blank (an empty string is "-"). Writes, per pair, the ratio
of SequenceMatcher(None, a, b, autojunk=False) as float.hex(), so the caller
can compare it bit for bit.
"""
import sys
from difflib import SequenceMatcher


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def main():
    out = []
    for line in sys.stdin:
        a, b = line.split()
        out.append(SequenceMatcher(None, unhex(a), unhex(b), autojunk=False).ratio().hex())
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
