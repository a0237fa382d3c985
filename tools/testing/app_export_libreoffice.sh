#!/usr/bin/env bash
# The headless workbook export converted sheet by sheet to CSV by LibreOffice,
# where it is installed (exit 77, a skip, where it is not): every sheet must
# come back with the Summary's title and the register's header.
#   app_export_libreoffice.sh <qmere>
set -euo pipefail
program=$1
if ! command -v soffice >/dev/null 2>&1; then
  echo "LibreOffice (soffice) is not installed: the CSV conversion check is skipped"
  exit 77
fi
data=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$data" "$work"' EXIT
run=(env -u QMERE_SPLASH -u QMERE_SHOT XDG_DATA_HOME="$data" QMERE_DEMO=1 QMERE_NO_UPDATE_CHECK=1
     QMERE_WINDOW=1000x700 QMERE_EXPORT="xlsx:$work/book.xlsx" timeout 120 "$program")
if [[ -z "${DISPLAY:-}" ]]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
"${run[@]}"
# Token 12 -1: every sheet to a CSV file of its own, named after the sheet.
(cd "$work" && HOME="$work" soffice --headless --convert-to \
  'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' book.xlsx >/dev/null)
for sheet in Summary Transactions Categories Accounts Recurring; do
  test -s "$work/book-$sheet.csv" || { echo "no CSV for $sheet"; ls "$work"; exit 1; }
done
grep -q "^Financial Report," "$work/book-Summary.csv"
grep -q "^Date,Description,Category,Account,Amount,Running Total" "$work/book-Transactions.csv"
echo "LibreOffice read all five sheets"
