#!/usr/bin/env bash
# The headless report export of the whole program, checked by outside readers:
# a fresh data folder with the demo budget, QMERE_EXPORT=pdf:PATH and then
# xlsx:PATH, each under a time-out and exiting 0. The PDF passes qpdf --check;
# pdffonts lists the three faces embedded as subsets with ToUnicode maps;
# pdftotext -layout holds the title, the range, the card values (taken from the
# workbook's Summary, formatted as the page shows them), "Transaction Details"
# on the first register page and the header labels on every register page;
# pdftoppm renders every page without complaint (the first pages are kept as
# PNG beside the output to be looked at). The workbook passes openpyxl (the
# five sheets in order), xmllint on every part and unzip -t.
#   report_export.sh <qmere> <output folder>
# Without a display it starts its own virtual one.
set -euo pipefail
program=$1 out=$2
data=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$data" "$work"' EXIT
mkdir -p "$out"
pdf=$out/report_export.pdf
xlsx=$out/report_export.xlsx
rm -f "$pdf" "$xlsx" "$out"/report_export-*.png

export_one() {
  local run=(env -u QMERE_SPLASH -u QMERE_SHOT XDG_DATA_HOME="$data" QMERE_DEMO=1 QMERE_NO_UPDATE_CHECK=1
             QMERE_WINDOW=1000x700 QMERE_EXPORT="$1" timeout 120 "$program")
  if [[ -z "${DISPLAY:-}" ]]; then
    run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
  fi
  "${run[@]}"
}

export_one "pdf:$pdf"
export_one "xlsx:$xlsx"
test -s "$pdf" && test -s "$xlsx"

qpdf --check "$pdf" >"$work/qpdf.txt" || { cat "$work/qpdf.txt"; exit 1; }
pdffonts "$pdf" >"$work/fonts.txt"
pdftotext -layout "$pdf" "$work/text.txt"
pdftoppm -r 60 -png "$pdf" "$work/page" 2>"$work/ppm.err"
if [[ -s "$work/ppm.err" ]]; then cat "$work/ppm.err"; exit 1; fi
for n in 1 2; do
  page=$(ls "$work"/page-*.png | sort | sed -n "${n}p")
  [[ -n "$page" ]] && cp "$page" "$out/report_export-$n.png"
done

mkdir "$work/parts"
(cd "$work/parts" && unzip -q "$xlsx")
find "$work/parts" -type f \( -name '*.xml' -o -name '*.rels' \) -print0 | xargs -0 -n1 xmllint --noout
unzip -t "$xlsx" | grep -q "No errors detected"

fonts=$(cd "$(dirname "$0")/../../resources/fonts" && pwd)
/usr/bin/python3 - "$work" "$xlsx" "$(ls "$work"/page-*.png | wc -l)" "$fonts" <<'PY'
import re
import sys

import openpyxl
from fontTools.ttLib import TTFont

work, xlsx, rendered, font_dir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

wb = openpyxl.load_workbook(xlsx)
names = [ws.title for ws in wb.worksheets]
assert names == ["Summary", "Transactions", "Categories", "Accounts", "Recurring"], names
summary = wb["Summary"]
assert summary["A1"].value == "Financial Report", summary["A1"].value
period = summary["B1"].value
assert summary["A4"].value == "Metric" and summary["B4"].value == "Value"
cards = {}
for row in summary.iter_rows(min_row=5, values_only=True):
    if row[0]:
        cards[row[0]] = row[1]
assert len(cards) in (8, 9), cards
register_rows = wb["Transactions"].max_row - 1
assert register_rows >= 2, register_rows


def money(value):
    cents = round(abs(value) * 100 + 1e-9)
    text = "${:,}.{:02d}".format(cents // 100, cents % 100)
    return "-" + text if value < -0.004999 else text


fonts = open(work + "/fonts.txt").read().splitlines()[2:]
faces = sorted(line.split()[0].split("+", 1)[1] for line in fonts)
# The PostScript names of the three built-in faces (the writer keeps letters and digits).
want = sorted(TTFont(f"{font_dir}/{f}")["name"].getDebugName(6).replace("-", "")
              for f in ("IBMPlexSans-Regular.ttf", "IBMPlexSans-SemiBold.ttf", "IBMPlexMono-Regular.ttf"))
assert faces == want, (faces, want)
for line in fonts:
    name = line.split()[0]
    assert re.fullmatch(r"[A-Z]{6}\+.*", name), line
    emb, sub, uni = line.split()[-5:-2]
    assert (emb, sub, uni) == ("yes", "yes", "yes"), line

pages = open(work + "/text.txt").read().split("\f")
pages = [p for p in pages if p.strip()]
assert len(pages) == rendered, (len(pages), rendered)
first = pages[0]
assert "Financial Report" in first
assert period in first, period
assert "All accounts" in first
for label, value in cards.items():
    assert label.upper() in first, label
    assert money(value) in first, (label, money(value))
details = [i for i, p in enumerate(pages) if "Transaction Details" in p]
assert len(details) == 1 and details[0] >= 1, details
iso = re.compile(r"^\s*\d{4}-\d{2}-\d{2}\s", re.M)
register_pages = [i for i in range(details[0], len(pages)) if iso.search(pages[i])]
assert register_pages[0] == details[0]
for i in register_pages:
    for label in ("Date", "Description", "Category", "Account", "Amount", "Running Total"):
        assert label in pages[i], (i, label)
assert "Recurring Transactions" in pages[-1] or "Recurring Transactions" in "".join(pages[details[0]:])
print(f"{len(pages)} pages, {register_rows} register rows, {len(cards)} cards, period {period}")
PY
