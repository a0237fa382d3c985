#!/usr/bin/python3
"""Outside reference for the PNG codec tests (Debian's python3-png and Pillow).

  png_reference.py make OUTDIR
      Writes PNG files covering every colour type, bit depth and interlacing,
      with every row filter, palettes with and without tRNS, and colour keys.
      Each NAME.png gets NAME.rgba: the pixels as decoded by pypng, mapped to
      8-bit RGBA by the rule the program uses (16-bit samples keep their high
      byte, low-depth grey scales by 255 / (2^depth - 1), colour keys and
      palette transparency give alpha 0). A file `cases` lists "NAME W H".

  png_reference.py decode IN.png OUT.rgba
      Decodes IN.png with pypng and again with Pillow; both must agree
      (8-bit files); writes the RGBA pixels.
"""
import random
import struct
import sys
import zlib

import png
from PIL import Image

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, n = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        n += depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prev, bpp):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out[i] = (x - pred) & 0xFF
    return bytes([kind]) + bytes(out)


def write_png(path, width, height, colour, depth, pixels, interlace, rng, palette=None, trns=None, idat_parts=1):
    """pixels[y][x] is a tuple of samples. Rows get random filters."""
    ch = CHANNELS[colour]
    bpp = max(depth * ch // 8, 1)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    raw = bytearray()
    for x0, y0, dx, dy in passes:
        cols = (dx + width - x0 - 1) // dx
        rows = (dy + height - y0 - 1) // dy
        if cols <= 0 or rows <= 0:
            continue
        prev = bytes(len(pack_row([0] * (cols * ch), depth)))
        for r in range(rows):
            y = y0 + r * dy
            samples = []
            for c in range(cols):
                samples.extend(pixels[y][x0 + c * dx])
            row = pack_row(samples, depth)
            raw += filter_row(rng.randrange(5), row, prev, bpp)
            prev = row
    data = zlib.compress(bytes(raw), rng.choice([0, 1, 6, 9]))
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    step = max(1, (len(data) + idat_parts - 1) // idat_parts)
    for i in range(0, len(data), step):
        out += chunk(b"IDAT", data[i:i + step])
        if idat_parts > 1:
            out += chunk(b"tEXt", b"note\x00between image data")
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def reference_rgba(path):
    """Decodes with pypng (raw samples) and maps to RGBA by the program's rule."""
    r = png.Reader(filename=path)
    width, height, rows, info = r.read()
    depth = info["bitdepth"]
    planes = info["planes"]
    out = bytearray()
    if info.get("palette"):
        pal = [tuple(p) + (255,) * (4 - len(p)) for p in info["palette"]]
        for row in rows:
            for v in row:
                out += bytes(pal[v]) if v < len(pal) else b"\0\0\0\0"
        return width, height, bytes(out)
    key = info.get("transparent")
    if key is not None and not isinstance(key, tuple):
        key = (key,)
    maxv = (1 << depth) - 1

    def eight(v):
        if depth == 16:
            return v >> 8
        if depth < 8:
            return v * 255 // maxv
        return v

    for row in rows:
        row = list(row)
        for i in range(0, len(row), planes):
            px = row[i:i + planes]
            if planes == 1:
                g = eight(px[0])
                a = 0 if key is not None and px[0] == key[0] else 255
                out += bytes((g, g, g, a))
            elif planes == 2:
                g = eight(px[0])
                out += bytes((g, g, g, eight(px[1])))
            elif planes == 3:
                a = 0 if key is not None and tuple(px) == tuple(key) else 255
                out += bytes((eight(px[0]), eight(px[1]), eight(px[2]), a))
            else:
                out += bytes(eight(v) for v in px)
    return width, height, bytes(out)


def make(outdir):
    rng = random.Random(20261214)
    cases = []
    sizes = [(1, 1), (3, 2), (7, 9), (17, 5), (33, 31)]
    for colour, depths in [(0, [1, 2, 4, 8, 16]), (2, [8, 16]), (3, [1, 2, 4, 8]), (4, [8, 16]), (6, [8, 16])]:
        for depth in depths:
            for interlace in (0, 1):
                for (w, h) in sizes:
                    ch = CHANNELS[colour]
                    top = (1 << depth) - 1
                    palette = trns = None
                    if colour == 3:
                        n = rng.randint(1, 1 << depth)
                        palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]
                        # indices may reach past a short palette: transparent black
                        if rng.random() < 0.5:
                            trns = bytes(rng.randrange(256) for _ in range(rng.randint(0, n)))
                    pixels = [[tuple(rng.randint(0, top) for _ in range(ch)) for _ in range(w)] for _ in range(h)]
                    # smooth areas so filters and matches matter
                    for y in range(h):
                        for x in range(w // 2):
                            if rng.random() < 0.7 and x > 0:
                                pixels[y][x] = pixels[y][x - 1]
                    if colour in (0, 2) and rng.random() < 0.6:
                        keypx = pixels[rng.randrange(h)][rng.randrange(w)]
                        trns = b"".join(struct.pack(">H", v) for v in keypx)
                    name = "c%d_d%d_i%d_%dx%d" % (colour, depth, interlace, w, h)
                    path = "%s/%s.png" % (outdir, name)
                    write_png(path, w, h, colour, depth, pixels, interlace, rng, palette, trns,
                              idat_parts=rng.choice([1, 1, 3]))
                    cases.append((name, w, h))
    # Pillow-written files too: its own filter choices and chunk layout.
    for mode in ("L", "LA", "RGB", "RGBA", "P"):
        w, h = 40, 23
        im = Image.new("RGBA", (w, h))
        im.putdata([(x * 6 % 256, y * 11 % 256, (x * y) % 256, 255 - x) for y in range(h) for x in range(w)])
        im = im.convert(mode) if mode != "P" else im.convert("RGB").quantize(37)
        name = "pillow_%s" % mode
        im.save("%s/%s.png" % (outdir, name))
        cases.append((name, w, h))
    for name, w, h in cases:
        rw, rh, rgba = reference_rgba("%s/%s.png" % (outdir, name))
        assert (rw, rh) == (w, h)
        with open("%s/%s.rgba" % (outdir, name), "wb") as f:
            f.write(rgba)
    with open(outdir + "/cases", "w") as f:
        for name, w, h in cases:
            f.write("%s %d %d\n" % (name, w, h))


def decode(src, dst):
    w, h, rgba = reference_rgba(src)
    im = Image.open(src)
    im.load()
    if im.mode in ("L", "LA", "RGB", "RGBA", "P"):
        other = im.convert("RGBA").tobytes()
        if other != rgba:
            sys.exit("pypng and Pillow disagree on " + src)
    with open(dst, "wb") as f:
        f.write(rgba)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "decode":
        decode(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
