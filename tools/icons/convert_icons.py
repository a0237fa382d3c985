#!/usr/bin/python3
"""Turns the named icons of the Material Design icon set into our path table.

Usage: convert_icons.py <unpacked @material-design-icons/svg package> <output .cpp>

Each icon becomes one SVG path in a 24 x 24 box filled by the nonzero rule and
built only from the commands M, L, H, V, C, S and Z (either case). A path that
already uses only those is kept as the set writes it; any other (arcs,
quadratics) is rewritten in absolute commands with arcs as cubic curves. Every
converted path is drawn again with rsvg-convert beside the set's own file and
must give the same picture, so a conversion fault stops the import.
"""
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Our name -> the set's name for the same subject.
NAMES = {
    "add": "add", "arrow_down": "arrow_downward", "arrow_up": "arrow_upward",
    "back": "arrow_back", "bag": "shopping_bag", "bolt": "bolt",
    "calendar": "calendar_today", "car": "directions_car", "cart": "shopping_cart",
    "chart": "bar_chart", "check": "check", "check_circle": "check_circle",
    "chevron_down": "expand_more", "chevron_left": "chevron_left",
    "chevron_right": "chevron_right", "chevron_up": "expand_less", "close": "close",
    "cloud": "cloud", "cloud_off": "cloud_off", "coffee": "local_cafe",
    "copy": "content_copy", "delete": "delete", "document": "description",
    "download": "download", "edit": "edit", "eye": "visibility",
    "eye_off": "visibility_off", "file": "insert_drive_file", "fitness": "fitness_center",
    "folder": "folder", "food": "restaurant", "gift": "card_giftcard", "heart": "favorite",
    "help": "help", "home": "home", "import_export": "import_export", "info": "info",
    "key": "key", "list": "list", "lock": "lock", "logout": "logout", "mail": "mail",
    "menu": "menu", "more": "more_vert", "music": "music_note",
    "open_in_new": "open_in_new", "paste": "content_paste", "person": "person",
    "phone": "phone", "plane": "flight", "print": "print", "recur": "repeat",
    "savings": "savings", "school": "school", "search": "search", "settings": "settings",
    "shield": "shield", "sparkle": "auto_awesome", "star": "star",
    "star_border": "star_border", "swap": "swap_horiz", "sync": "sync",
    "sync_done": "published_with_changes", "table": "table_chart", "today": "today",
    "tour": "tour", "tune": "tune", "upload": "upload", "wallet": "account_balance_wallet",
    "warning": "warning",
}

ALLOWED = set("MmLlHhVvCcSsZz")
ARGC = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "T": 2, "A": 7, "Z": 0}
TOKEN = re.compile(r"[A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def tokens(d):
    """Splits path data, reading arc flags as single digits ("a1 1 0 01.5 2")."""
    out = []
    i = 0
    cmd = None
    argi = 0
    while i < len(d):
        c = d[i]
        if c in " ,\t\r\n":
            i += 1
            continue
        if c.isalpha():
            cmd = c
            argi = 0
            out.append(c)
            i += 1
            continue
        if cmd and cmd in "Aa" and argi % 7 in (3, 4) and c in "01":
            out.append(float(c))
            argi += 1
            i += 1
            continue
        m = TOKEN.match(d, i)
        if not m:
            raise ValueError("cannot read path data at %r" % d[i:i + 10])
        out.append(float(m.group(0)))
        argi += 1
        i = m.end()
    return out


def commands(d):
    toks = tokens(d)
    i = 0
    while i < len(toks):
        letter = toks[i]
        i += 1
        n = ARGC[letter.upper()]
        if n == 0:
            yield letter, []
            continue
        first = True
        while i < len(toks) and not isinstance(toks[i], str):
            args = toks[i:i + n]
            i += n
            # Extra pairs after a move are lines.
            if not first and letter in "Mm":
                letter = "L" if letter == "M" else "l"
            yield letter, args
            first = False


def arc_to_cubics(x1, y1, rx, ry, phi_deg, fa, fs, x2, y2):
    """SVG elliptical arc to cubic pieces of at most 90 degrees each."""
    if (x1, y1) == (x2, y2):
        return []
    rx, ry = abs(rx), abs(ry)
    if rx == 0 or ry == 0:
        return [(x1, y1, x2, y2, x2, y2)]
    phi = math.radians(phi_deg % 360)
    cp, sp = math.cos(phi), math.sin(phi)
    dx, dy = (x1 - x2) / 2, (y1 - y2) / 2
    x1p = cp * dx + sp * dy
    y1p = -sp * dx + cp * dy
    lam = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry)
    if lam > 1:
        s = math.sqrt(lam)
        rx, ry = rx * s, ry * s
    num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p
    den = rx * rx * y1p * y1p + ry * ry * x1p * x1p
    co = math.sqrt(max(0.0, num / den)) if den else 0.0
    if fa == fs:
        co = -co
    cxp = co * rx * y1p / ry
    cyp = -co * ry * x1p / rx
    cx = cp * cxp - sp * cyp + (x1 + x2) / 2
    cy = sp * cxp + cp * cyp + (y1 + y2) / 2

    def ang(ux, uy, vx, vy):
        a = math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)
        return a

    t1 = ang(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry)
    dt = ang((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry)
    if not fs and dt > 0:
        dt -= 2 * math.pi
    elif fs and dt < 0:
        dt += 2 * math.pi
    n = max(1, math.ceil(abs(dt) / (math.pi / 2) - 1e-9))
    step = dt / n
    k = 4 / 3 * math.tan(step / 4)

    def point(t):
        return (cx + rx * math.cos(t) * cp - ry * math.sin(t) * sp,
                cy + rx * math.cos(t) * sp + ry * math.sin(t) * cp)

    def deriv(t):
        return (-rx * math.sin(t) * cp - ry * math.cos(t) * sp,
                -rx * math.sin(t) * sp + ry * math.cos(t) * cp)

    out = []
    for i in range(n):
        a, b = t1 + i * step, t1 + (i + 1) * step
        p0, p3 = point(a), point(b)
        d0, d3 = deriv(a), deriv(b)
        if i == n - 1:
            p3 = (x2, y2)
        out.append((p0[0] + k * d0[0], p0[1] + k * d0[1], p3[0] - k * d3[0], p3[1] - k * d3[1], p3[0], p3[1]))
    return out


def num(v):
    s = "%.3f" % v
    s = s.rstrip("0").rstrip(".")
    if s in ("-0", ""):
        s = "0"
    if s.startswith("0."):
        s = s[1:]
    elif s.startswith("-0."):
        s = "-" + s[2:]
    return s


def join(letter, values):
    out = letter
    for i, v in enumerate(values):
        t = num(v)
        if i > 0 and not t.startswith("-"):
            out += " "
        out += t
    return out


def to_allowed(d):
    """Absolute M, L, H, V, C and Z; arcs and quadratics become cubics."""
    out = []
    x = y = sx = sy = 0.0
    last_ctrl = None  # reflection point for S (after C or S) or T (after Q or T)
    last_kind = None
    for letter, a in commands(d):
        rel = letter.islower()
        up = letter.upper()
        ox, oy = (x, y) if rel else (0.0, 0.0)
        if up == "M":
            x, y = a[0] + ox, a[1] + oy
            sx, sy = x, y
            out.append(join("M", [x, y]))
            last_kind = None
        elif up == "L":
            x, y = a[0] + ox, a[1] + oy
            out.append(join("L", [x, y]))
            last_kind = None
        elif up == "H":
            x = a[0] + ox
            out.append(join("H", [x]))
            last_kind = None
        elif up == "V":
            y = a[0] + oy
            out.append(join("V", [y]))
            last_kind = None
        elif up in "CS":
            if up == "C":
                c1 = (a[0] + ox, a[1] + oy)
                c2 = (a[2] + ox, a[3] + oy)
                e = (a[4] + ox, a[5] + oy)
            else:
                c1 = (2 * x - last_ctrl[0], 2 * y - last_ctrl[1]) if last_kind == "C" else (x, y)
                c2 = (a[0] + ox, a[1] + oy)
                e = (a[2] + ox, a[3] + oy)
            out.append(join("C", [*c1, *c2, *e]))
            last_ctrl, last_kind = c2, "C"
            x, y = e
        elif up in "QT":
            if up == "Q":
                q = (a[0] + ox, a[1] + oy)
                e = (a[2] + ox, a[3] + oy)
            else:
                q = (2 * x - last_ctrl[0], 2 * y - last_ctrl[1]) if last_kind == "Q" else (x, y)
                e = (a[0] + ox, a[1] + oy)
            c1 = (x + 2 / 3 * (q[0] - x), y + 2 / 3 * (q[1] - y))
            c2 = (e[0] + 2 / 3 * (q[0] - e[0]), e[1] + 2 / 3 * (q[1] - e[1]))
            out.append(join("C", [*c1, *c2, *e]))
            last_ctrl, last_kind = q, "Q"
            x, y = e
        elif up == "A":
            e = (a[5] + ox, a[6] + oy)
            for c in arc_to_cubics(x, y, a[0], a[1], a[2], a[3] != 0, a[4] != 0, e[0], e[1]):
                out.append(join("C", list(c)))
            x, y = e
            last_kind = None
        elif up == "Z":
            out.append("Z")
            x, y = sx, sy
            last_kind = None
    return "".join(out)


def render(svg_text, size):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
        f.write(svg_text)
        name = f.name
    try:
        png = subprocess.run(["/usr/bin/rsvg-convert", "-w", str(size), "-h", str(size), name],
                             check=True, capture_output=True).stdout
    finally:
        os.unlink(name)
    from PIL import Image
    import io
    img = Image.open(io.BytesIO(png)).convert("RGBA")
    return [p[3] for p in img.getdata()]


def icon_path(package, set_name):
    root = ET.parse(os.path.join(package, "filled", set_name + ".svg")).getroot()
    paths = [el for el in root.iter() if el.tag.endswith("path")]
    others = [el for el in root.iter() if el.tag.split("}")[-1] not in ("svg", "path")]
    if len(paths) != 1 or others:
        raise ValueError(set_name + ": expected exactly one path element")
    el = paths[0]
    for attr in ("fill-rule", "opacity", "fill-opacity", "transform"):
        if el.get(attr) is not None:
            raise ValueError(set_name + ": path has " + attr)
    return el.get("d"), ET.tostring(root, encoding="unicode")


def main():
    package, output = sys.argv[1], sys.argv[2]
    entries = []
    for name in sorted(NAMES):
        d, original = icon_path(package, NAMES[name])
        if set(ch for ch in d if ch.isalpha()) <= ALLOWED:
            path = d
        else:
            path = to_allowed(d)
            converted = ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">'
                         '<path fill-rule="nonzero" d="%s"/></svg>' % path)
            a, b = render(original, 96), render(converted, 96)
            worst = max(abs(p - q) for p, q in zip(a, b))
            if worst > 8:
                raise ValueError("%s: converted path differs from the original by %d" % (name, worst))
        if set(ch for ch in path if ch.isalpha()) - ALLOWED:
            raise ValueError(name + ": command outside the allowed set")
        entries.append((name, path))
    with open(output, "w") as f:
        f.write("// Generated by tools/icons/convert_icons.py from the Material Design icon set\n")
        f.write("// (Apache License 2.0, resources/licenses/material-design-icons-Apache-2.0.txt).\n")
        f.write("// Do not edit; run the script again.\n")
        f.write('#include "platform/icons.h"\n\n')
        f.write("namespace qm::platform {\n\n")
        f.write("const std::array<NamedIconPath, kNamedIconCount>& namedIconPaths() {\n")
        f.write("  static const std::array<NamedIconPath, kNamedIconCount> table = {{\n")
        for name, path in entries:
            f.write('      {"%s",\n       "%s"},\n' % (name, path))
        f.write("  }};\n  return table;\n}\n\n}  // namespace qm::platform\n")
    print("%d icons, %d characters of path data, longest %d" %
          (len(entries), sum(len(p) for _, p in entries), max(len(p) for _, p in entries)))


if __name__ == "__main__":
    main()
