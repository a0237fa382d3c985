#!/usr/bin/python3
"""Reference digests for the SHA-2 tests, from Python's hashlib.

Prints one line per length: "N SHA256HEX SHA512HEX" for the message of N
bytes whose byte i is (i * 31 + 7) mod 256, for N = 0..300 and the lengths
given on the command line.
"""
import hashlib
import sys


def message(n):
    return bytes((i * 31 + 7) & 0xFF for i in range(n))


lengths = list(range(301)) + [int(a) for a in sys.argv[1:]]
big = message(max(lengths))
for n in lengths:
    m = big[:n]
    print(n, hashlib.sha256(m).hexdigest(), hashlib.sha512(m).hexdigest())
