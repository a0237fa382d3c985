#!/usr/bin/python3
"""Writes the fuzz targets' seed inputs (fuzz/corpus/<target>/) from files the
tests already use: the built-in fonts, the logo, the CommonMark examples, the
budget data of the tests, and small files made here with Python's own zlib,
zipfile and tarfile. Run it with Debian's python3 (fontTools) from the source
folder, given a budget folder and the program's settings.json to take the data
seeds from; the outputs are committed."""
import io, json, os, struct, sys, tarfile, zipfile, zlib

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
corpus = os.path.join(root, "fuzz", "corpus")
budget_folder, settings_file = sys.argv[1], sys.argv[2]


def put(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


text = open(os.path.join(root, "README.md"), "rb").read()[:4000]

# inflate: raw and zlib streams at each kind of block.
for level in (0, 1, 6, 9):
    put("inflate", f"zlib-{level}", zlib.compress(text, level))
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    put("inflate", f"raw-{level}", c.compress(text) + c.flush())
put("inflate", "zlib-runs", zlib.compress(b"\0" * 5000 + b"ab" * 300, 9))


# png: the logo and one tiny image of each colour type and depth, one interlaced.
def png(width, height, colour, depth, rows, interlace=0, extra=b""):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    head = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + extra + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


put("png", "logo.png", open(os.path.join(root, "resources/logo/logo.png"), "rb").read())
put("png", "gray8.png", png(3, 2, 0, 8, b"\0\x10\x20\x30" + b"\1\x10\x01\x01"))
put("png", "rgb8.png", png(2, 2, 2, 8, b"\0" + bytes(range(6)) + b"\2" + bytes(range(6))))
put("png", "rgba16.png", png(1, 2, 6, 16, b"\0" + bytes(8) + b"\4" + bytes(range(8))))
put("png", "palette.png", png(4, 1, 3, 2, b"\0\x1b",
                              extra=struct.pack(">I", 9) + b"PLTE" + bytes(range(9)) +
                              struct.pack(">I", zlib.crc32(b"PLTE" + bytes(range(9)))) +
                              struct.pack(">I", 2) + b"tRNS\0\x80" + struct.pack(">I", zlib.crc32(b"tRNS\0\x80"))))
put("png", "interlaced.png", png(3, 3, 0, 8, b"\0\x01" + b"\0\x02" + b"\0\x03" + b"\0\x04\x05" + b"\0\x06\x07\x08" +
                                 b"\0\x09" + b"\0\x0a\x0b\x0c", interlace=1))


# fonts: small subsets of the built-in faces and of the CFF faces the tests
# read, as TrueType, WOFF and a collection of two.
def small(path, text="AVa\u00e9\u2192"):
    options = subset.Options()
    options.layout_features = ["kern"]
    font = TTFont(path)
    s = subset.Subsetter(options)
    s.populate(text=text)
    s.subset(font)
    return font


def font_bytes(font, flavor=None):
    font.flavor = flavor
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


plex = small(os.path.join(root, "resources/fonts/IBMPlexSans-Regular.ttf"))
mono = small(os.path.join(root, "resources/fonts/IBMPlexMono-Regular.ttf"))
put("fonts", "plex-sans.ttf", font_bytes(plex))
put("fonts", "plex-sans.woff", font_bytes(plex, "woff"))
collection = TTCollection()
collection.fonts = [small(os.path.join(root, "resources/fonts/IBMPlexSans-Regular.ttf")),
                    small(os.path.join(root, "resources/fonts/IBMPlexMono-Regular.ttf"))]
out = io.BytesIO()
collection.save(out)
put("fonts", "plex-pair.ttc", out.getvalue())
cff_faces = {"source-sans-cff2": os.path.join(root, "tests/codecs/data/fonts/SourceSans3VF-Upright.otf"),
             "cantarell-cff": "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"}
for name, path in cff_faces.items():
    if not os.path.exists(path):
        continue
    font = small(path)
    data = font_bytes(font)
    put("fonts", name + ".otf", data)
    tag = "CFF2" if "CFF2" in font else "CFF "
    sfnt = TTFont(io.BytesIO(data))
    put("cff", name, sfnt.reader[tag])

# svg: the logo and path data of every command.
put("svg", "logo.svg", open(os.path.join(root, "resources/logo/logo.svg"), "rb").read())
put("svg", "shapes.svg",
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor">'
    '<g transform="translate(1 2) scale(0.9) rotate(10)"><rect x="2" y="2" width="8" height="6" rx="1"/>'
    '<circle cx="16" cy="6" r="3" fill="#a33"/><ellipse cx="6" cy="16" rx="3" ry="2" opacity="0.5"/>'
    '<line x1="0" y1="0" x2="24" y2="24"/><polyline points="1,1 5,9 9,1"/><polygon points="12,12 20,12 16,20"/>'
    '</g><path d="M4 4h16v16H4z" fill-rule="evenodd"/></svg>')
put("svg", "path-commands", "M10 10 L20 20 H5 V8 C1 2 3 4 5 6 S7 8 9 10 Q1 1 2 2 T4 4 A5 5 30 1 0 9 9 Z "
                            "m1 1 l2 2 h3 v4 c1 1 1 1 2 2 s1 1 2 2 q1 1 2 2 t1 1 a2 2 0 0 1 3 3 z")

# archives: a zip with a stored and a deflated member, a gzip'd tar.
out = io.BytesIO()
with zipfile.ZipFile(out, "w") as z:
    z.writestr(zipfile.ZipInfo("stored.txt"), b"plain bytes", compress_type=zipfile.ZIP_STORED)
    z.writestr("xl/worksheets/sheet1.xml", text, compress_type=zipfile.ZIP_DEFLATED)
put("archives", "members.zip", out.getvalue())
out = io.BytesIO()
with tarfile.open(fileobj=out, mode="w:gz") as t:
    body = b'{"version":"1.2.3"}'
    info = tarfile.TarInfo("package/index.json")
    info.size = len(body)
    t.addfile(info, io.BytesIO(body))
put("archives", "package.tgz", out.getvalue())

# The budget folder's files, settings and session.
data = open(os.path.join(budget_folder, "data.json"), "rb").read()
journal = open(os.path.join(budget_folder, "journal.json"), "rb").read()
put("json", "data.json", data)
put("json", "numbers.json", '[0,-0,1e308,-1e-308,123456789012345678901234567890,0.1,{"a":"\\u00e9\\ud83d\\ude00"}]')
put("budget_data", "data.json", data)
for name in os.listdir(os.path.join(root, "tests/budget/data")):
    raw = open(os.path.join(root, "tests/budget/data", name), "rb").read()
    put("journal" if name.startswith("journal") else "budget_data", name, raw)
ops = json.loads(journal)
kinds = {}
for op in ops:
    kinds.setdefault((op["op"], op["entity"]), op)
for (op, entity), value in kinds.items():
    put("journal", f"{op}-{entity}.json", json.dumps(value))
cut = b"\n--8<--\n"
put("store_open", "pair", data + cut + journal)
put("store_open", "after-cut-save", b"" + cut + journal + cut + data)
put("store_open", "journal-only", cut + journal)
put("settings", "settings.json", open(settings_file, "rb").read())
put("settings", "session.json", json.dumps({"email": "ann@example.com", "token": "t0k3n", "user_id": 7,
                                            "display_name": "Ann", "signed_in_at": 1797274236.5}))

# markdown: sections of the CommonMark examples and the extension examples.
spec = open(os.path.join(root, "tests/markdown/data/commonmark-spec-0.31.2.md"), encoding="utf-8").read()
examples = spec.split("```````````````````````````````` example")[1:]
for i in range(0, len(examples), 25):
    chunk = "\n".join(e.split("\n.\n")[0] for e in examples[i:i + 25])
    put("markdown", f"commonmark-{i:03d}.md", chunk)
ext = open(os.path.join(root, "tests/markdown/data/gfm-extensions-0.29.txt"), encoding="utf-8").read()
put("markdown", "extensions.md", ext[:20000])

# ofx: a statement in each form (SGML without end tags, XML, lower case), one
# in a single-byte charset with control characters, and a monthly series.
sgml_head = ("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
             "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n")
xml_head = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<?OFX OFXHEADER="200" VERSION="220" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>\n')


def statement(blocks, closed):
    body = "".join(
        "<STMTTRN>\n" + "".join(f"<{k}>{v}" + (f"</{k}>" if closed else "") + "\n" for k, v in b) + "</STMTTRN>\n"
        for b in blocks)
    return ("<OFX>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n<STMTRS>\n<CURDEF>USD\n<BANKTRANLIST>\n" + body +
            "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>100.00\n<DTASOF>20240201\n</LEDGERBAL>\n</STMTRS>\n"
            "</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n")


blocks = [[("TRNTYPE", "DEBIT"), ("DTPOSTED", "20240105120000.000[-5:EST]"), ("TRNAMT", "-4.50"),
           ("FITID", "A1"), ("NAME", "Corner Cafe &amp; Bar"), ("MEMO", "POS 1234")],
          [("TRNTYPE", "DEBIT"), ("DTPOSTED", "20240101"), ("TRNAMT", "-1200,00"), ("FITID", "A2"),
           ("NAME", "RENT PAYMENT 01/24")],
          [("TRNTYPE", "CREDIT"), ("DTPOSTED", "20240230"), ("TRNAMT", "1e999"), ("FITID", "A3"), ("MEMO", "bad day")]]
put("ofx", "sgml.ofx", sgml_head + statement(blocks, False))
put("ofx", "xml.ofx", xml_head + statement(blocks, True))
put("ofx", "lower.qfx", sgml_head + statement(blocks, False).lower())
put("ofx", "latin1.ofx", (sgml_head + statement([[("DTPOSTED", "20240110"), ("TRNAMT", "-9.99"),
                                                  ("NAME", "Caf\xe9 \x01\x7f\r\nCr\xe8me")]], False)).encode("latin-1"))
series = [[("DTPOSTED", f"2024{m:02d}01"), ("TRNAMT", "-1200.00"), ("FITID", f"R{m}"),
           ("NAME", f"RENT PAYMENT {m:02d}/24")] for m in range(1, 7)]
put("ofx", "series.ofx", xml_head + statement(series, True))
