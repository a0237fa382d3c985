#!/usr/bin/env bash
# One headless export run of the whole program: a fresh data folder with the
# demo budget, QMERE_EXPORT of the kind and path, a time-out; the program must
# exit 0 and leave a file that the outside readers accept:
#   ics: python3-icalendar and ical.js read the same events, at least one;
#   ofx: xmllint accepts it, ofxdump exits 0 listing every STMTTRN, and python3-ofxparse
#        reads them all when the file is ASCII (it reads XML as ASCII).
#   app_export.sh <qmere> <out> <ics|ofx> [VAR=value ...]
# Without a display it starts its own virtual one.
set -euo pipefail
program=$1 out=$2 kind=$3
shift 3
tools=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$tools/../.." && pwd)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
rm -f "$out"
mkdir -p "$(dirname "$out")"
run=(env -u QMERE_SPLASH XDG_DATA_HOME="$data" QMERE_WINDOW=800x600 QMERE_DEMO=1 QMERE_EXPORT="$kind:$out" "$@"
     timeout 60 "$program")
if [[ -z "${DISPLAY:-}" ]]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
"${run[@]}"
test -s "$out"

case "$kind" in
  ics)
    /usr/bin/python3 "$tools/ical_reference.py" "$out" > "$data/python.json"
    /usr/bin/node "$tools/ical_reference.mjs" "$source_dir/tests/exchange/data/ical.mjs" "$out" > "$data/icaljs.json"
    /usr/bin/python3 - "$data/python.json" "$data/icaljs.json" "$out" <<'PY'
import json, sys
a = json.load(open(sys.argv[1]))["events"]
b = json.load(open(sys.argv[2]))["events"]
assert a, "no events"
assert len(a) == len(b), f"python3-icalendar reads {len(a)} events, ical.js {len(b)}"
for x, y in zip(a, b):
    # python3-icalendar 4.0.3 misreads a text with a backslash before n, N, ","
    # or ";": ical.js alone reads those.
    backslash = "\\" in (y["summary"] or "") + (y["description"] or "")
    for key in ("summary", "description", "dtstart", "dtend", "uid", "color"):
        if backslash and key in ("summary", "description"):
            continue
        assert x[key] == y[key], f"{key}: {x[key]!r} vs {y[key]!r}"
print(f"{sys.argv[3]}: {len(a)} events read alike by python3-icalendar and ical.js")
PY
    ;;
  ofx)
    /usr/bin/xmllint --noout "$out"
    blocks=$(grep -c '<STMTTRN>' "$out")
    # ofxdump takes the statement without a complaint (exit 0) and lists all.
    dumped=$(TZ=UTC /usr/bin/ofxdump "$out" 2>/dev/null) || { echo "ofxdump refuses $out" >&2; exit 1; }
    listed=$(grep -c '^ofx_proc_transaction' <<<"$dumped" || true)
    [[ "$blocks" -gt 0 && "$listed" -eq "$blocks" ]] || { echo "ofxdump lists $listed of $blocks" >&2; exit 1; }
    if LC_ALL=C grep -q '[^ -~]' "$out"; then
      echo "$out: $blocks transactions listed by ofxdump (not ASCII: ofxparse skipped)"
    else
      /usr/bin/python3 - "$out" "$blocks" "$tools" <<'PY'
import json, subprocess, sys
out, blocks, tools = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows = json.loads(subprocess.check_output(["/usr/bin/python3", f"{tools}/ofx_reference.py", out]))[0]
assert isinstance(rows, list), rows
assert len(rows) == blocks, f"ofxparse reads {len(rows)} of {blocks}"
print(f"{out}: {blocks} transactions listed by ofxdump and read by ofxparse")
PY
    fi
    ;;
  *) echo "app_export.sh: unknown kind $kind" >&2; exit 2 ;;
esac
