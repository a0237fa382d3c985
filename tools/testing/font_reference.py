#!/usr/bin/python3
"""Reference answers for the font reader's tests, taken from fontTools.

Usage: font_reference.py FONT [--face N] [--sample N] [--seed S] [--pairs] [--out FILE]

Prints (or writes to FILE) one JSON object: the metrics, the character map of the subtable the
reader's score chooses (mappings to glyph 0 left out), the kern table's pairs,
GPOS pair kerning for a set of pairs (with --pairs), and glyph outlines (all
glyphs, or a seeded sample of --sample glyphs). Outlines are contours of
[x, y, kind] with kind 1 on-curve, 0 quadratic control, 2 cubic control.
Composites that match points or scale their offsets are reported as null:
the reader treats both more simply on purpose.
"""
import argparse
import os
import json
import random
import sys

from fontTools.ttLib import TTCollection, TTFont
from fontTools.pens.recordingPen import RecordingPen


def load(path, face):
    with open(path, "rb") as f:
        head = f.read(4)
    if head == b"ttcf":
        return TTCollection(path).fonts[face]
    return TTFont(path, fontNumber=face if face else -1)


def metrics(font):
    head, hhea = font["head"], font["hhea"]
    upem = head.unitsPerEm or 1000
    ascent, descent, line_gap = hhea.ascent, hhea.descent, hhea.lineGap
    os2 = font["OS/2"] if "OS/2" in font else None
    raw_os2 = font.reader["OS/2"] if "OS/2" in font.reader else b""
    if os2 is not None and len(raw_os2) >= 78:
        if (os2.fsSelection & 0x80) and os2.sTypoAscender != 0:
            ascent, descent, line_gap = os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap
        elif ascent == 0 and os2.usWinAscent != 0:
            ascent, descent = os2.usWinAscent, -os2.usWinDescent
    names = {1: (0, ""), 2: (0, ""), 4: (0, "")}
    bold = italic = False
    if "name" in font:
        for rec in font["name"].names:
            if rec.nameID not in names:
                continue
            if rec.platformID == 3 and rec.platEncID in (1, 10):
                text = rec.string.decode("utf-16-be", "replace")
                prio = 3 if rec.langID == 0x409 else 2
            elif rec.platformID == 0:
                text = rec.string.decode("utf-16-be", "replace")
                prio = 2
            elif rec.platformID == 1 and rec.platEncID == 0:
                text = rec.string.decode("utf-8", "replace")
                prio = 1
            else:
                continue
            if text and prio > names[rec.nameID][0]:
                names[rec.nameID] = (prio, text)
        if os2 is not None and len(raw_os2) >= 64:
            bold = bool(os2.fsSelection & 0x20)
            italic = bool(os2.fsSelection & 0x01)
        bold = bold or bool(head.macStyle & 1)
        italic = italic or bool(head.macStyle & 2)
    family, style, full = names[1][1], names[2][1], names[4][1]
    return {
        "unitsPerEm": upem,
        "ascent": ascent,
        "descent": descent,
        "lineGap": line_gap,
        "numGlyphs": font["maxp"].numGlyphs,
        "numberOfHMetrics": hhea.numberOfHMetrics,
        "familyName": family,
        "styleName": style,
        "fullName": full or family,
        "bold": bold,
        "italic": italic,
        "hasGlyf": "glyf" in font and "loca" in font,
    }


def score(t):
    if t.platformID == 3 and t.platEncID == 10 and t.format == 12:
        return 5
    if t.platformID == 3 and t.platEncID == 1 and t.format == 4:
        return 4
    if t.platformID == 0 and t.format == 12:
        return 3
    if t.platformID == 0 and t.format == 4:
        return 2
    if t.format == 0:
        return 1
    return 0


def chosen_cmap(font):
    tables = font["cmap"].tables
    best = None
    for t in tables:
        if best is None or score(t) > score(best):
            best = t
    gid = font.getGlyphID
    out = {cp: gid(name) for cp, name in best.cmap.items()}
    if best.platformID == 3 and best.platEncID == 0:
        for c in range(32, 256):
            if c not in out and (c + 0xF000) in out:
                out[c] = out[c + 0xF000]
    return {cp: g for cp, g in out.items() if g != 0 and cp != 0xFFFF}


def kern_pairs(font):
    pairs = {}
    if "kern" not in font or font["kern"].version != 0:
        return []
    gid = font.getGlyphID
    for sub in font["kern"].kernTables:
        if getattr(sub, "format", None) != 0 or not (sub.coverage & 1):
            continue
        for (left, right), value in sub.kernTable.items():
            pairs[(gid(left), gid(right))] = value
    return [[l, r, v] for (l, r), v in sorted(pairs.items())]


def gpos_kerning(font, pairs):
    """Pair kerning as the reader defines it: the kern feature's lookups of
    every script, first covering subtable per lookup, XAdvance of value 1."""
    gpos = font["GPOS"].table
    lookups = []
    for rec in gpos.FeatureList.FeatureRecord:
        if rec.FeatureTag == "kern":
            for i in rec.Feature.LookupListIndex:
                if i not in lookups:
                    lookups.append(i)
    subtables = []
    for i in lookups:
        if i >= len(gpos.LookupList.Lookup):
            continue
        lookup = gpos.LookupList.Lookup[i]
        subs = []
        for st in lookup.SubTable:
            if lookup.LookupType == 9:
                st = st.ExtSubTable
            if getattr(st, "LookupType", 2) == 2 and st.Format in (1, 2):
                subs.append(st)
        subtables.append(subs)
    names = font.getGlyphOrder()

    def xadv(st, value):
        if not (st.ValueFormat1 & 4) or value is None:
            return 0
        return getattr(value, "XAdvance", 0) or 0

    def value_of(st, left, right):
        cov = st.Coverage.glyphs
        lname, rname = names[left], names[right]
        if lname not in cov:
            return None
        if st.Format == 1:
            ps = st.PairSet[cov.index(lname)]
            for rec in ps.PairValueRecord:
                if rec.SecondGlyph == rname:
                    return xadv(st, rec.Value1)
            return None
        c1 = st.ClassDef1.classDefs.get(lname, 0)
        c2 = st.ClassDef2.classDefs.get(rname, 0)
        if c1 >= st.Class1Count or c2 >= st.Class2Count:
            return None
        return xadv(st, st.Class1Record[c1].Class2Record[c2].Value1)

    out = []
    for left, right in pairs:
        total = 0
        for subs in subtables:
            for st in subs:
                v = value_of(st, left, right)
                if v is not None:
                    total += v
                    break
        out.append([left, right, total])
    return out


def glyf_outline(font, name):
    glyf = font["glyf"]

    def simple_enough(g, depth=0):
        if not g.isComposite():
            return True
        for c in g.components:
            if hasattr(c, "firstPt") or (c.flags & 0x0800):
                return False
            if not simple_enough(glyf[c.glyphName], depth + 1):
                return False
        return True

    g = glyf[name]
    if not simple_enough(g):
        return None
    coords, ends, flags = g.getCoordinates(glyf)
    # The points' floats straight from their array: indexing the coordinates
    # builds a tuple per point.
    xy = coords.array
    contours, start = [], 0
    for end in ends:
        pts = [[xy[2 * i], xy[2 * i + 1], 1 if flags[i] & 1 else 0] for i in range(start, end + 1)]
        start = end + 1
        if pts:
            contours.append(pts)
    return contours


def cff_outline(glyphset, name, scale):
    pen = RecordingPen()
    glyphset[name].draw(pen)
    contours, cur = [], []

    def close():
        nonlocal cur
        if len(cur) >= 2 and cur[-1][2] == 1 and cur[-1][:2] == cur[0][:2]:
            cur.pop()
        if len(cur) >= 2:
            contours.append(cur)
        cur = []

    for op, args in pen.value:
        if op == "moveTo":
            close()
            cur = [[args[0][0], args[0][1], 1]]
        elif op == "lineTo":
            cur.append([args[0][0], args[0][1], 1])
        elif op == "curveTo":
            for i, p in enumerate(args):
                cur.append([p[0], p[1], 1 if i == len(args) - 1 else 2])
        elif op in ("closePath", "endPath"):
            close()
    close()
    return [[[x * scale, y * scale, k] for x, y, k in c] for c in contours]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("font")
    ap.add_argument("--face", type=int, default=0)
    ap.add_argument("--sample", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--pairs", action="store_true")
    # Written to a file instead (the Windows build's references, made on the
    # host): null for a font that is not installed, where the test skips.
    ap.add_argument("--out")
    args = ap.parse_args()
    if args.out and not os.path.exists(args.font):
        with open(args.out, "w") as f:
            f.write("null")
        return

    font = load(args.font, args.face)
    out = {"metrics": metrics(font)}
    n = font["maxp"].numGlyphs
    cmap = chosen_cmap(font)
    out["cmap"] = [[cp, g] for cp, g in sorted(cmap.items())]
    out["kern"] = kern_pairs(font)

    if args.sample and args.sample < n:
        glyphs = sorted(random.Random(args.seed).sample(range(n), args.sample))
    else:
        glyphs = list(range(n))
    order = font.getGlyphOrder()
    hmtx = font["hmtx"]
    is_cff = "glyf" not in font
    outlines = []
    if is_cff:
        glyphset = font.getGlyphSet()
        tag = "CFF " if "CFF " in font else "CFF2"
        top = font[tag].cff.topDictIndex[0]
        matrix = getattr(top, "FontMatrix", None) or [0.001]
        scale = font["head"].unitsPerEm * matrix[0] if matrix[0] else 1.0
        if abs(scale - 1) < 1e-6:
            scale = 1.0
    for g in glyphs:
        name = order[g]
        contours = cff_outline(glyphset, name, scale) if is_cff else glyf_outline(font, name)
        outlines.append({"glyph": g, "advance": hmtx[name][0], "contours": contours})
    out["outlines"] = outlines

    if args.pairs and is_cff and not out["kern"] and "GPOS" in font:
        interesting = sorted({g for cp, g in cmap.items() if 0x20 <= cp < 0x7F or 0xC0 <= cp < 0x100})
        pairs = [(a, b) for a in interesting for b in interesting]
        rnd = random.Random(args.seed)
        pairs += [(rnd.randrange(n), rnd.randrange(n)) for _ in range(2000)]
        out["gpos"] = gpos_kerning(font, pairs)
    # In one piece: json.dump to a stream encodes in Python, dumps in C.
    text = json.dumps(out)
    if args.out:
        with open(args.out + ".part", "w") as f:
            f.write(text)
        os.replace(args.out + ".part", args.out)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
