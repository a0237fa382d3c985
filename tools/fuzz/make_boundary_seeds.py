#!/usr/bin/python3
"""Writes the seeds of the fuzz targets at the service and picture boundaries
(fuzz/corpus/<target>/) from files the repository already holds: the OFX and
picture seeds, the help documents, the RFC 8032 vectors, account answers as
the stand-in service gives them and a crash report. Run from anywhere; the
outputs are committed."""
import json, os, shutil

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
corpus = os.path.join(root, "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def copy(source, target):
    for name in sorted(os.listdir(os.path.join(corpus, source))):
        with open(os.path.join(corpus, source, name), "rb") as f:
            put(target, name, f.read())


copy("ofx", "statement_import")
copy("png", "image_caches")
copy("svg", "image_caches")

# help: a query, then documents, NUL-separated.
help_folder = os.path.join(root, "resources", "help")
docs = [open(os.path.join(help_folder, n), "rb").read() for n in ("01-getting-started.md", "02-calendar.md")]
put("help", "two-documents", b"\x05recurring budget\0" + b"\0".join(docs))
put("help", "anchors", b"\x03calendar\0# Title {#top #first}\n\nText [a](02-other.md#x).\n\n## Part {#x}\n\n"
    b":::tip\nA box.\n:::\n\0# Other {#top}\n\nMore calendar text.\n")

# ed25519: mode 0 (OpenSSL signs with a seed), mode 1 (a change to its
# signature), mode 2 (the vectors as key, signature, message).
put("ed25519", "sign", bytes([0]) + bytes(range(32)) + b"a release manifest")
put("ed25519", "near-miss", bytes([1]) + bytes(range(32, 64)) + bytes([40, 3, 1, 2, 4]) + bytes(59) + b"text")
for line in open(os.path.join(root, "tests", "service", "data", "ed25519_rfc8032.txt")):
    if line.startswith("#") or not line.strip():
        continue
    name, key, message, signature = line.split()
    message = b"" if message == "-" else bytes.fromhex(message)
    put("ed25519", "rfc-" + name.lower().replace("(", "-").replace(")", ""),
        bytes([2]) + bytes.fromhex(key) + bytes.fromhex(signature) + message)

# account replies: endpoint, flags (1 ok, 2 offline, 4 signed in first,
# 8 unauthorized, 16 two-factor required), then the answer.
user = {"id": 42, "email": "ann@example.com", "first_name": "Ann", "last_name": "Lee", "display_name": "Ann Lee",
        "is_verified": True, "theme": "dark", "avatar": "avatars/42.png", "two_factor": False}
for name, endpoint, flags, answer in [
        ("login", 1, 1, {"token": "t0k", "user": user}),
        ("signup", 2, 1, {"token": "t0k", "user": dict(user, is_verified=False), "verification_sent": True}),
        ("login-two-factor", 1, 16, {"error": "Enter the code.", "code": "two_factor_required"}),
        ("me", 16, 5, {"user": user}),
        ("me-unauthorized", 16, 12, {"error": "Sign in again.", "code": "unauthorized"}),
        ("profile", 6, 5, {"message": "Saved.", "user": dict(user, first_name="Anne")}),
        ("theme", 9, 5, {"message": "Saved."}),
        ("two-factor-setup", 10, 5, {"secret": "JBSWY3DPEHPK3PXP", "uri": "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"}),
        ("delete", 13, 5, {"message": "Deleted."}),
        ("logout", 15, 7, {}),
        ("offline", 1, 2, {})]:
    put("account_replies", name, bytes([endpoint, flags]) + json.dumps(answer).encode())

# anonymise: home, user, computer, then the text.
report = ("Quillmere crashed in /home/ann/src/qmere/main.cpp:12 while ann opened "
          "/home/ann/Documents/Budget 2024.ofx on annsbox; mail ann@example.com; C:\\Users\\ann\\x.csv\n")
put("anonymise", "report", "/home/ann\0ann\0annsbox\0" + report)
put("anonymise", "windows", "C:\\Users\\Ann\0Ann\0DESKTOP-ANN\0" + report.replace("/home/ann", "C:\\Users\\Ann"))
# Letters outside ASCII in any case, in the home folder, the names, addresses
# and paths; folders whose names hold blanks.
letters = ("Quillmere crashed: cannot read C:\\USERS\\ZO\u00cb \u00d8STERGAARD\\Budgets\\taxes 2026.json: "
           "Access is denied.\ncannot read D:\\Zo\u00eb \u00d8stergaard\\Budgets\\taxes 2026\n"
           "'C:\\O'Brien\\x.txt' for zo\u00eb@ex\u00e4mple.com and o'brien@example.com; "
           "ZO\u00cb \u00d8STERGAARD on desktop-\u00e5sa saved \u00d8stergaard.pdf\n")
put("anonymise", "windows-letters",
    "C:\\Users\\Zo\u00eb \u00d8stergaard\0Zo\u00eb \u00d8stergaard\0DESKTOP-\u00c5SA\0" + letters)
put("anonymise", "folded-lengths",
    "/home/gro\u00dfmann\0\u03c3\u03bf\u03c6\u03af\u03b1\0kim-pc\0"
    "/HOME/GRO\u1e9eMANN/a b/x.csv\n\u03a3\u039f\u03a6\u038a\u0391 on \u212aIM-PC, \u201c\u03c3\u03bf\u03c6\u03af\u03b1@\u03c0.gr\u201d\n")
