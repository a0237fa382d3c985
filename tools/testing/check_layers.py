#!/usr/bin/env python3
"""Checks the stack of libraries: no library links or includes a folder above
it, and a folder's test program links or includes nothing above its folder.

    check_layers.py <project folder>

Order, bottom up: base; budget and codecs (apart); platform; ui; app; markdown;
exchange; service; screens. The program (src/main.cpp) may include and link
everything."""
import pathlib
import re
import sys

RANK = {"base": 0, "budget": 1, "codecs": 1, "platform": 2, "ui": 3, "app": 4,
        "markdown": 5, "exchange": 6, "service": 7, "screens": 8}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](([A-Za-z0-9_]+)/[^>"]*)', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".c", ".inc")


def calls(text, command):
    for m in re.finditer(command + r"\(([^)]*)\)", text):
        yield m.group(1).split()


def ours(words):
    return [w[3:] for w in words if w.startswith("qm_") and w[3:] in RANK]


def includes(root, tree, allowed):
    """Every #include of a folder's header that the folder's rank does not
    allow, from each source file under tree/<folder>/ (subfolders too)."""
    faults = []
    for folder in sorted(p for p in (root / tree).iterdir() if p.is_dir() and p.name in RANK):
        for f in sorted(folder.rglob("*")):
            if f.suffix not in SOURCES or not f.is_file():
                continue
            text = f.read_text(errors="replace")
            for m in INCLUDE.finditer(text):
                d = m.group(2)
                if d in RANK and not allowed(folder.name, d):
                    line = text.count("\n", 0, m.start()) + 1
                    faults.append(f"{f.relative_to(root)}:{line} includes {m.group(1)}")
    return faults


def main(root):
    root = pathlib.Path(root)
    faults = []
    for cmake in sorted((root / "src").glob("*/CMakeLists.txt")):
        for args in calls(cmake.read_text(), "qm_library"):
            name, deps = args[0], ours(args[1:])
            for d in deps:
                if d != name and RANK[d] >= RANK[name]:
                    faults.append(f"qm_{name} links qm_{d} ({cmake.relative_to(root)})")
    for cmake in sorted((root / "tests").glob("*/CMakeLists.txt")):
        for args in calls(cmake.read_text(), "qm_tests"):
            name = args[0]
            support = []
            if "SUPPORT" in args:
                support = [w for w in args[args.index("SUPPORT") + 1:] if w in RANK]
            for d in ours(args[1:]) + support:
                if RANK[d] > RANK[name]:
                    faults.append(f"the {name} tests link {d} ({cmake.relative_to(root)})")
    # Linking alone misses a header whose functions are all inline, or a call
    # that the program's link happens to satisfy: the includes are read too.
    faults += includes(root, "src", lambda name, d: d == name or RANK[d] < RANK[name])
    faults += includes(root, "tests", lambda name, d: RANK[d] <= RANK[name])
    for f in faults:
        print(f)
    print("layers: " + ("%d fault(s)" % len(faults) if faults else "every library links and includes only what is below it"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
