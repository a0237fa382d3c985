#!/usr/bin/python3
"""Renders SVG files with rsvg-convert and writes their alpha channels.

Usage: svg_alpha.py SIZE LIST OUT
LIST holds one SVG path a line. OUT receives, for each file in order,
SIZE * SIZE alpha bytes (row by row from the top) of the file rendered at
SIZE x SIZE pixels. A file that fails to render stops the script with an
error.
"""
import io
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from PIL import Image


def alpha(path, size):
    png = subprocess.run(
        ["/usr/bin/rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png", path],
        check=True, capture_output=True).stdout
    img = Image.open(io.BytesIO(png)).convert("RGBA")
    if img.size != (size, size):
        raise SystemExit(f"{path}: rendered as {img.size}")
    return img.getchannel("A").tobytes()


def main():
    size = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda p: alpha(p, size), paths))
    with open(sys.argv[3], "wb") as out:
        for r in results:
            out.write(r)


if __name__ == "__main__":
    main()
