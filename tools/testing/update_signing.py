#!/usr/bin/python3
"""Signs release manifests with the test update-signing key, as the release
process signs them with the real one (python3-cryptography).

As a program: reads the text from standard input and prints its signature in
base64; `--key PEM` picks another private key (default: the test key).
As a module: sign(text_bytes, key_path=None) gives the 64 signature bytes.
"""
import argparse
import base64
import os
import sys

from cryptography.hazmat.primitives import serialization

TEST_KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "service", "data",
                        "update_key.pem")


def load_key(path=None):
    with open(path or TEST_KEY, "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def sign(data, key_path=None):
    return load_key(key_path).sign(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key")
    args = parser.parse_args()
    print(base64.b64encode(sign(sys.stdin.buffer.read(), args.key)).decode())


if __name__ == "__main__":
    main()
