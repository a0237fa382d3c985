#!/usr/bin/python3
"""Copies the extension examples (tables, strikethrough, task lists, extended
autolinks) out of the GFM specification text into a file of the same format.

Usage: extract_gfm_examples.py SPEC_TXT_GZ OUT_TXT
  SPEC_TXT_GZ  spec.txt.gz from Debian's cmark-gfm documentation folder
"""
import gzip
import re
import sys

KINDS = ("table", "strikethrough", "autolink", "disabled")
FENCE = "`" * 32

src = gzip.open(sys.argv[1], "rt", encoding="utf-8").read().split("\n")
out = [
    "GitHub Flavored Markdown extension examples (tables, strikethrough, task",
    "lists, extended autolinks), taken unchanged from the GFM specification",
    "version 0.29 (2019-04-06), as shipped in Debian's cmark-gfm documentation.",
    "Licence: CC-BY-SA 4.0 <http://creativecommons.org/licenses/by-sa/4.0/>.",
    "Same format as the CommonMark spec examples; the word after \"example\"",
    "names the extension (\"disabled\" marks the task list examples).",
    "",
]
section = None
written_section = None
count = 0
i = 0
while i < len(src):
    line = src[i]
    m = re.match(r"^#+ (.*)", line)
    if m:
        section = m.group(1)
    if line.startswith(FENCE + " example") and line.split()[-1] in KINDS:
        if section != written_section:
            out += ["## " + section, ""]
            written_section = section
        j = i
        while True:
            out.append(src[j])
            if src[j] == FENCE:
                break
            j += 1
        out.append("")
        count += 1
        i = j + 1
        continue
    i += 1
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write("\n".join(out) + "\n")
print(count, "examples")
