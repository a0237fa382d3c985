#!/usr/bin/env bash
# A headless export that cannot write its file (its folder is missing) must
# say so on the error output and exit 1, not leave silently with 0.
#   app_export_fails.sh <qmere>
# Without a display it starts its own virtual one.
set -uo pipefail
program=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
out="$data/Zo\xc3\xab missing/budget.ofx"
out=$(printf '%b' "$out")
run=(env -u QMERE_SPLASH XDG_DATA_HOME="$data/xdg" QMERE_WINDOW=800x600 QMERE_DEMO=1 QMERE_EXPORT="ofx:$out"
     timeout 60 "$program")
if [[ -z "${DISPLAY:-}" ]]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
"${run[@]}" 2> "$data/err"
status=$?
cat "$data/err" >&2
[[ $status -eq 1 ]] || { echo "exit status $status, not 1" >&2; exit 1; }
grep -q '^Quillmere: Could not save the file: ' "$data/err" || { echo "no line saying the export failed" >&2; exit 1; }
[[ ! -e "$out" ]] || { echo "a file was left at $out" >&2; exit 1; }
echo "the failed export said so and exited 1"
