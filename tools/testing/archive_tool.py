#!/usr/bin/python3
"""Python's zipfile, tarfile and gzip as outside checkers for the archive code.

  archive_tool.py list-zip ARCHIVE   reads every member (zipfile checks each
                                     CRC) and prints one line per member:
                                     name-hex size crc32-hex method flags
  archive_tool.py make-zip OUT DIR   zips DIR's files (sorted), alternately
                                     stored and deflated, with a comment
  archive_tool.py make-tar OUT DIR   ustar archive of DIR's files and folders
  archive_tool.py make-gzip OUT FILE gzip stream of FILE with its name
Exits non-zero with a message when anything is wrong.
"""
import gzip
import os
import sys
import tarfile
import zipfile
import zlib


def files_under(root):
    out = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for n in sorted(names):
            path = os.path.join(folder, n)
            out.append((os.path.relpath(path, root), path))
    return out


def list_zip(archive):
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            sys.exit(f"bad member {bad}")
        for info in z.infolist():
            data = z.read(info)
            name = info.orig_filename.encode("cp437" if not info.flag_bits & 0x800 else "utf-8",
                                             errors="surrogateescape")
            print(name.hex(), len(data), format(zlib.crc32(data), "08x"), info.compress_type, info.flag_bits)


def make_zip(out, root):
    with zipfile.ZipFile(out, "w") as z:
        for i, (rel, path) in enumerate(files_under(root)):
            method = zipfile.ZIP_STORED if i % 2 == 0 else zipfile.ZIP_DEFLATED
            z.write(path, rel, compress_type=method)
        z.comment = b"made by python's zipfile"


def make_tar(out, root):
    with tarfile.open(out, "w", format=tarfile.USTAR_FORMAT) as t:
        t.add(root, arcname="pkg")


def make_gzip(out, path):
    with open(path, "rb") as f:
        data = f.read()
    with open(out, "wb") as f:
        with gzip.GzipFile(filename=os.path.basename(path), mode="wb", fileobj=f, mtime=0) as g:
            g.write(data)


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    {"list-zip": list_zip, "make-zip": make_zip, "make-tar": make_tar, "make-gzip": make_gzip}[cmd](*args)


if __name__ == "__main__":
    main()
