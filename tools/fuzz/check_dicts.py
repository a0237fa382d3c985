#!/usr/bin/python3
"""Checks the fuzz dictionaries against libFuzzer's grammar, which refuses a
whole file over one bad line (and the target then does not run at all).

    check_dicts.py FOLDER

A line is blank, a comment (#), or an optional name and a quoted value of
printable bytes whose only escapes are \\\\, \\" and \\xHH. Prints each bad
line; exits 1 if any.
"""
import sys
from pathlib import Path

SPACE = " \t\n\v\f\r"
HEX = "0123456789abcdefABCDEF"


def is_entry(text):
    """libFuzzer's reading of one entry: anything up to the first quote, then
    printable bytes or blanks up to a closing quote that ends the line."""
    text = text.strip(SPACE)
    if len(text) < 3 or not text.endswith('"') or '"' not in text[:-1]:
        return False
    value = text[text.index('"') + 1:-1]
    if not value:
        return False
    pos = 0
    while pos < len(value):
        c = value[pos]
        if not (" " <= c <= "~" or c in SPACE):
            return False
        if c == "\\":
            if value[pos + 1:pos + 2] in ("\\", '"'):
                pos += 2
                continue
            if value[pos + 1:pos + 2] == "x" and len(value) >= pos + 4 and all(h in HEX for h in value[pos + 2:pos + 4]):
                pos += 4
                continue
            return False
        pos += 1
    return True


def bad_lines(path):
    for number, line in enumerate(path.read_bytes().decode("latin-1").split("\n"), 1):
        text = line.lstrip(SPACE)
        if text and not text.startswith("#") and not is_entry(line):
            yield number, line


def main():
    folder = Path(sys.argv[1])
    files = sorted(folder.glob("*.dict"))
    bad = [(path, number, line) for path in files for number, line in bad_lines(path)]
    for path, number, line in bad:
        print(f"{path.name}:{number}: not a dictionary entry: {line}")
    print(f"{len(files)} dictionaries, {len(bad)} bad lines")
    return 1 if bad or not files else 0


if __name__ == "__main__":
    sys.exit(main())
