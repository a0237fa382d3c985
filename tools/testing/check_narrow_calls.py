#!/usr/bin/env python3
"""Finds calls that hand a path or a name to Windows as narrow text, in the
code the Windows build compiles. Windows reads narrow text in the ANSI code
page, not as UTF-8, so a profile folder "Zoë" or a user "José" breaks there:
paths and names must cross as UTF-16 (base/files.h, platform/desktop.h).

    check_narrow_calls.py <project folder>   lists each finding, exits 1 on any
    check_narrow_calls.py --self-test        checks the rules on fixed samples

Skipped: the files the Windows build leaves out (EXCLUDE in the WIN32 branch
of src/*/CMakeLists.txt), the branches of #ifdef _WIN32 ... #else and of
#ifndef _WIN32, comments and string literals, and src/base/files.cpp, which
is where paths are turned into UTF-16."""
import pathlib
import re
import sys

HELPER_FILES = {"src/base/files.cpp"}

ANSI_CALLS = ("CreateFile|CreateFile2|LoadLibrary|LoadLibraryEx|GetModuleHandle|GetEnvironmentVariable|"
              "SetEnvironmentVariable|ExpandEnvironmentStrings|MessageBox|ShellExecute|ShellExecuteEx|"
              "GetModuleFileName|GetTempPath|GetTempFileName|FindFirstFile|FindNextFile|DeleteFile|MoveFile|"
              "MoveFileEx|CopyFile|CreateDirectory|RemoveDirectory|GetFileAttributes|GetFileAttributesEx|"
              "SetFileAttributes|CreateProcess|RegGetValue|RegOpenKeyEx|RegQueryValueEx|RegSetValueEx|"
              "GetCommandLine|SHGetFolderPath|GetFullPathName|GetCurrentDirectory|SetCurrentDirectory|"
              "OutputDebugString|GetComputerName|GetUserName|CreateMutex|OpenMutex|CreateEvent|GetOpenFileName|"
              "GetSaveFileName|DragQueryFile|RegisterClassEx|CreateWindowEx")

RULES = [
    (re.compile(r"(?<![\w.>])(?:std::|::)?(?:fopen|freopen|_open|_sopen|_stat|_stat64|_access|_chdir|_mkdir|"
                r"_rmdir|_unlink|_findfirst|_popen|opendir|popen|system)\s*\("),
     "narrow C runtime file call"),
    (re.compile(r"(?<![\w.>])(?:std::|::)?getenv\s*\("), "narrow environment read (platform::environmentVariable)"),
    (re.compile(r"\bstd::(?:i|o)?fstream\b|\bstd::basic_(?:i|o)?fstream\b"),
     "file stream on a narrow path (base::readFile, base::openFile)"),
    (re.compile(r"\b(?:" + ANSI_CALLS + r")A\s*\("), "ANSI form of a Windows call"),
]

FILESYSTEM = re.compile(r"\bstd::filesystem::|(?<![\w:])fs::")
WIDE_PATH = re.compile(r"\bu8path\s*\(|\bu8string\b")
REMOVE = re.compile(r"(?<![\w.>])(?:std::|::)?(remove|rename|unlink)\s*\(([^;]*)")


def narrowRemove(line):
    """remove/rename/unlink of C's stdio: one argument for remove and unlink,
    two for rename, each a C string (the algorithm std::remove takes three)."""
    for m in REMOVE.finditer(line):
        args, depth, cur = [], 0, ""
        for ch in m.group(2):
            if ch == "(":
                depth += 1
            elif ch == ")":
                if depth == 0:
                    break
                depth -= 1
            elif ch == "," and depth == 0:
                args.append(cur)
                cur = ""
                continue
            cur += ch
        args.append(cur)
        want = 2 if m.group(1) == "rename" else 1
        if len(args) == want and any("c_str()" in a or '""' in a for a in args):
            return True
    return False


def strip(text):
    """The text with comments and string and character literals blanked out
    (a literal becomes "" so calls on one still show), lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append('""' if c == '"' else "''")
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def windowsLines(text):
    """(line number, line) of the lines a Windows build compiles, as far as
    _WIN32 decides; any other condition counts as compiled."""
    lines = strip(text).split("\n")
    stack = []  # per open #if: [windows branch taken now?, kind] with kind win/notwin/other
    for number, line in enumerate(lines, 1):
        d = re.match(r"\s*#\s*(\w+)\s*(.*)", line)
        if d:
            word, rest = d.group(1), d.group(2).strip()
            if word in ("if", "ifdef", "ifndef"):
                win = re.fullmatch(r"(?:defined\s*\(?\s*_WIN32\s*\)?|_WIN32)", rest)
                kind = "other"
                if word == "ifdef" and rest == "_WIN32" or word == "if" and win:
                    kind = "win"
                elif word == "ifndef" and rest == "_WIN32" or word == "if" and re.fullmatch(
                        r"!\s*defined\s*\(?\s*_WIN32\s*\)?", rest):
                    kind = "notwin"
                stack.append([kind != "notwin", kind])
            elif word in ("else", "elif") and stack:
                if stack[-1][1] in ("win", "notwin"):
                    stack[-1][0] = stack[-1][1] == "notwin"
            elif word == "endif" and stack:
                stack.pop()
            continue
        if all(s[0] for s in stack):
            yield number, line


def findings(name, text):
    found = []
    for number, line in windowsLines(text):
        for rule, why in RULES:
            if why and rule.search(line):
                found.append((number, why))
        if narrowRemove(line):
            found.append((number, "narrow remove/rename (base::removeFile, base::moveFile)"))
        if FILESYSTEM.search(line) and not WIDE_PATH.search(line):
            found.append((number, "std::filesystem with a path from narrow text (base/files.h, u8path)"))
    return found


def windowsSources(root):
    excluded = set()
    for cmake in (root / "src").glob("*/CMakeLists.txt"):
        text = cmake.read_text()
        m = re.search(r"if\(WIN32\)(.*?)(?:else\(\)|endif\(\))", text, re.S)
        if not m:
            continue
        for call in re.finditer(r"EXCLUDE([^)]*)\)", m.group(1)):
            for word in call.group(1).split():
                excluded.add((cmake.parent / word).relative_to(root).as_posix())
    for path in sorted((root / "src").rglob("*")):
        rel = path.relative_to(root).as_posix()
        if path.suffix in (".cpp", ".h", ".c") and rel not in excluded and rel not in HELPER_FILES:
            yield rel, path


SAMPLES = [
    ('std::FILE* f = std::fopen(path.c_str(), "wb");', True),
    ("const char* v = std::getenv(name);", True),
    ('if (const char* u = getenv("USERNAME")) {}', True),
    ("std::remove(path.c_str());", True),
    ("::rename(from.c_str(), to.c_str());", True),
    ("std::ifstream in(path);", True),
    ("HMODULE m = ::LoadLibraryA(\"x.dll\");", True),
    ("const auto n = std::filesystem::file_size(path, ec);", True),
    ("const auto n = fs::file_size(path, ec);", True),
    ("#ifndef _WIN32\nconst char* v = std::getenv(name);\n#endif", False),
    ("#ifdef _WIN32\nint a;\n#else\nconst char* v = std::getenv(name);\n#endif", False),
    ("#ifdef _WIN32\nconst char* v = std::getenv(name);\n#endif", True),
    ("#if !defined(_WIN32)\nstd::ifstream in(p);\n#else\nint b;\n#endif", False),
    ("items.erase(std::remove(items.begin(), items.end(), x), items.end());", False),
    ("rename(accountNames, added.account);", False),
    ("// std::fopen(path.c_str(), \"wb\") is narrow", False),
    ('const char* text = "getenv(\\"HOME\\") and fopen(";', False),
    ("std::filesystem::directory_iterator it(std::filesystem::u8path(path), error);", False),
    ("auto v = platform::environmentVariable(\"QMERE_HELP\");", False),
    ("std::FILE* f = base::openFile(path, \"wb\");", False),
    ("x.reopen(1); y->fopen2(2);", False),
]


def selfTest():
    bad = 0
    for text, narrow in SAMPLES:
        got = bool(findings("sample", text))
        if got != narrow:
            bad += 1
            print(f"{'missed' if narrow else 'wrongly flagged'}: {text!r}")
    print(f"{len(SAMPLES) - bad} of {len(SAMPLES)} samples judged right")
    return 1 if bad else 0


def main(args):
    if args == ["--self-test"]:
        return selfTest()
    root = pathlib.Path(args[0])
    count = 0
    for rel, path in windowsSources(root):
        for number, why in findings(rel, path.read_text(encoding="utf-8", errors="replace")):
            print(f"{rel}:{number}: {why}")
            count += 1
    if count:
        print(f"{count} narrow call(s) in code the Windows build compiles")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
