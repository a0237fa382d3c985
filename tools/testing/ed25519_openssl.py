#!/usr/bin/python3
"""Ed25519 cases signed and checked by the openssl command, for the
signature tests.

Makes fresh keys with `openssl genpkey -algorithm ed25519`, signs messages of
1 to several thousand bytes with `openssl pkeyutl -sign -rawin`, and asks
`openssl pkeyutl -verify -pubin -rawin` about each signature as made and again
with one bit of the message, the signature or the key flipped. Prints one
line per check:
    PUBLIC_HEX MESSAGE_HEX SIGNATURE_HEX VERDICT
VERDICT is 1 when openssl accepted the signature, else 0.

Usage: ed25519_openssl.py FOLDER KEYS SEED   (FOLDER: scratch space)
"""
import concurrent.futures
import os
import random
import subprocess
import sys

# DER of an Ed25519 SubjectPublicKeyInfo before its 32 key bytes (RFC 8410).
SPKI_PREFIX = bytes.fromhex("302a300506032b6570032100")


def run(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True)


def raw_public(private_pem):
    der = run("pkey", "-in", private_pem, "-pubout", "-outform", "DER").stdout
    assert der[:12] == SPKI_PREFIX and len(der) == 44, "unexpected public key form"
    return der[12:]


def openssl_verifies(folder, n, public, message, signature):
    pub = os.path.join(folder, "check%d.der" % n)
    msg = os.path.join(folder, "check%d.msg" % n)
    sig = os.path.join(folder, "check%d.sig" % n)
    with open(pub, "wb") as f:
        f.write(SPKI_PREFIX + public)
    with open(msg, "wb") as f:
        f.write(message)
    with open(sig, "wb") as f:
        f.write(signature)
    r = run("pkeyutl", "-verify", "-pubin", "-inkey", pub, "-keyform", "DER", "-rawin", "-in", msg, "-sigfile", sig)
    return r.returncode == 0 and b"Signature Verified Successfully" in r.stdout


def main():
    folder, keys, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    lengths = [1, 2, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 4096, 5000]
    # Every openssl start costs a tenth of a second on a busy machine: the
    # independent steps run side by side.
    pool = concurrent.futures.ThreadPoolExecutor(8)

    def make_key(k):
        key = os.path.join(folder, "key%d.pem" % k)
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True, capture_output=True)
        return key, raw_public(key)

    def sign(job):
        n, key, message = job
        msg = os.path.join(folder, "m%d.bin" % n)
        with open(msg, "wb") as f:
            f.write(message)
        signature = run("pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", msg).stdout
        assert len(signature) == 64, "openssl gave no signature"
        return signature

    made = list(pool.map(make_key, range(keys)))
    jobs = []
    for k, (key, public) in enumerate(made):
        for length in (lengths[k % len(lengths)], rng.randint(1, 6000)):
            jobs.append((len(jobs), key, bytes(rng.randrange(256) for _ in range(length))))
    signatures = list(pool.map(sign, jobs))
    cases = []
    for (n, key, message), signature in zip(jobs, signatures):
        public = made[n // 2][1]
        cases.append((public, message, signature))
        where = rng.choice(["message", "r", "s", "key"])
        if where == "message":
            m = bytearray(message)
            m[rng.randrange(len(m))] ^= 1 << rng.randrange(8)
            cases.append((public, bytes(m), signature))
        elif where == "key":
            p = bytearray(public)
            p[rng.randrange(32)] ^= 1 << rng.randrange(8)
            cases.append((bytes(p), message, signature))
        else:
            s = bytearray(signature)
            s[rng.randrange(32) + (32 if where == "s" else 0)] ^= 1 << rng.randrange(8)
            cases.append((public, message, bytes(s)))
    verdicts = pool.map(lambda i: openssl_verifies(folder, i, *cases[i]), range(len(cases)))
    for (p, m, s), ok in zip(cases, verdicts):
        print(p.hex(), m.hex(), s.hex(), int(ok))


if __name__ == "__main__":
    main()
