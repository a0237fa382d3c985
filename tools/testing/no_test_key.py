#!/usr/bin/python3
"""Fails when a program file holds any form of the test update-signing key,
or the name of the variable that points it at the test service's authority.

    no_test_key.py <program> <update_key.pub> <update_key.pem>

The key's private half is published beside the tests, so no build of the
program may trust it. Looked for: the public key as base64 text, as its 32
raw bytes and as hexadecimal in either case; the private seed as raw bytes
and base64. A program that can name QMERE_CA_FILE (as UTF-8 or UTF-16 text)
could read it and trust whatever authority it names: only what the tests
build may. Prints one line per find and exits 1 when there is any.
"""
import base64
import sys


def forms(raw):
    yield "raw bytes", raw
    yield "base64", base64.b64encode(raw)
    yield "base64 without padding", base64.b64encode(raw).rstrip(b"=")
    yield "hex", raw.hex().encode()
    yield "HEX", raw.hex().upper().encode()
    # The bytes as a C array of a build that embeds them.
    yield "C bytes", ", ".join("0x%02x" % b for b in raw[:8]).encode()


def main():
    program, pub, pem = sys.argv[1:4]
    with open(program, "rb") as f:
        data = f.read()
    public = base64.b64decode(open(pub).read().split()[0])
    lines = [l for l in open(pem).read().splitlines() if l and not l.startswith("-----")]
    # PKCS #8 for Ed25519 ends in the 32-byte seed.
    seed = base64.b64decode("".join(lines))[-32:]
    assert len(public) == 32 and len(seed) == 32
    found = []
    for name, key in (("public key", public), ("private seed", seed)):
        for form, needle in forms(key):
            if needle in data:
                found.append("%s as %s" % (name, form))
    for f in found:
        print("%s holds the test %s" % (program, f))
    switch = "QMERE_CA_FILE"
    for form, needle in (("UTF-8", switch.encode()), ("UTF-16", switch.encode("utf-16-le"))):
        if needle in data:
            print("%s names the test switch %s (as %s text)" % (program, switch, form))
            found.append(form)
    if not found:
        print("no form of the test update key and no test switch in %s (%d bytes)" % (program, len(data)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
