#!/usr/bin/python3
"""Checks what the Windows program file carries besides its code, read with
Debian's pefile: the application manifest (per-monitor DPI awareness v2, the
common controls v6, run as the invoking user), the version information with
the program's version, the icon group with the sizes the shell asks for, and
what a crash report's stack lines are read from (the COFF symbol table and
the DWARF line tables), which a careless strip would remove.

Usage: pe_resources.py <qmere.exe> <version, e.g. 1.1.0>
"""
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(pe):
    """{type: {name or id: bytes}} of the first language of each entry."""
    out = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return out
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        named = out.setdefault(kind.id, {})
        for entry in kind.directory.entries:
            lang = entry.directory.entries[0]
            named[entry.id if entry.id is not None else str(entry.name)] = pe.get_data(
                lang.data.struct.OffsetToData, lang.data.struct.Size)
    return out


def section_name(pe, section):
    """The name, long ones ("/4") read from the COFF string table."""
    name = section.Name.rstrip(b"\0").decode(errors="replace")
    if not name.startswith("/") or not pe.FILE_HEADER.PointerToSymbolTable:
        return name
    strings = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    start = strings + int(name[1:])
    return pe.__data__[start:pe.__data__.find(b"\0", start)].decode(errors="replace")


def main():
    path, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    pe.parse_data_directories()
    failures = []

    def check(ok, what):
        print(("ok: " if ok else "FAIL: ") + what)
        if not ok:
            failures.append(what)

    res = resources(pe)
    manifest = res.get(RT_MANIFEST, {}).get(1)
    check(manifest is not None, "an application manifest, resource 1")
    if manifest is not None:
        root = ET.fromstring(manifest)
        texts = {el.tag.split('}')[-1]: (el.text or "").strip() for el in root.iter()}
        check(texts.get("dpiAwareness", "").split(",")[0].strip() == "PerMonitorV2",
              "DPI awareness per monitor v2: " + texts.get("dpiAwareness", "none"))
        check(texts.get("dpiAware") == "true/pm", "per-monitor DPI awareness for older systems")
        controls = [el for el in root.iter() if el.tag.endswith("assemblyIdentity")
                    and el.get("name") == "Microsoft.Windows.Common-Controls"]
        check(len(controls) == 1 and controls[0].get("version") == "6.0.0.0", "common controls 6")
        levels = [el.get("level") for el in root.iter() if el.tag.endswith("requestedExecutionLevel")]
        check(levels == ["asInvoker"], "runs as the invoking user")
        # Every name crosses the system as UTF-16: the program needs no code page of its own.
        check("activeCodePage" not in texts, "no code page declared")

    check(RT_VERSION in res, "version information")
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    numbers = [int(n) for n in version.split(".")] + [0]
    if fixed is not None:
        got = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
               fixed.FileVersionLS & 0xFFFF]
        check(got == numbers, f"file version {got}")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    check(strings.get("ProductVersion") == version, "product version " + strings.get("ProductVersion", "none"))
    check(strings.get("FileVersion") == version, "file version text " + strings.get("FileVersion", "none"))
    check(strings.get("ProductName") == "Quillmere", "product name " + strings.get("ProductName", "none"))
    check(strings.get("OriginalFilename") == "qmere.exe", "original file name")

    group = res.get(RT_GROUP_ICON, {})
    check(len(group) >= 1, "an icon group")
    if group:
        data = group[min(group, key=lambda k: (not isinstance(k, int), k))]
        count = int.from_bytes(data[4:6], "little")
        sizes = set()
        for i in range(count):
            e = data[6 + 14 * i: 20 + 14 * i]
            sizes.add(e[0] or 256)
            icon_id = int.from_bytes(e[12:14], "little")
            check(icon_id in res.get(RT_ICON, {}), f"icon {icon_id} of the group is there")
        check({16, 32, 48, 256} <= sizes, f"icon sizes {sorted(sizes)}")

    names = {section_name(pe, s) for s in pe.sections}
    check(pe.FILE_HEADER.NumberOfSymbols > 0, f"COFF symbol table ({pe.FILE_HEADER.NumberOfSymbols} symbols)")
    check(".debug_line" in names, "DWARF line tables")
    if failures:
        sys.exit(f"{path}: {len(failures)} checks failed")


if __name__ == "__main__":
    main()
