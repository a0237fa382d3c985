#!/usr/bin/env bash
# The whole program started on a budget whose data.json cannot be read: it must
# start, draw and exit 0, keep the damaged file aside byte for byte, and leave
# a readable data.json behind.
#   app_damaged_start.sh <qmere> <out.png>
set -euo pipefail
program=$1 out=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
budget=$data/Quillmere/budgets/local
mkdir -p "$budget" "$(dirname "$out")"
printf '{"accounts": [' > "$budget/data.json"
rm -f "$out"
run=(env -u QMERE_SPLASH XDG_DATA_HOME="$data" QMERE_WINDOW=1000x700 QMERE_THEME=light QMERE_SHOT="$out"
     timeout 60 "$program")
if [[ -z "${DISPLAY:-}" ]]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
"${run[@]}"
[[ "$(cat "$budget/data.json.damaged")" == '{"accounts": [' ]]
/usr/bin/python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d["accounts"], "no accounts"' \
  "$budget/data.json"
/usr/bin/pngcheck -q "$out" >/dev/null
echo "started past the damaged file; kept as $(ls "$budget" | grep damaged)"
