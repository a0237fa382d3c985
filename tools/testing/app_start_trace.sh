#!/usr/bin/env bash
# The start-up trace the start-up benchmark reads: with QMERE_START_TRACE the
# program writes every step of its start once, in order, each no earlier than
# the one before, ending with the first frame and the screenshot. The
# network library is not among what the program loads to start: it is opened
# by the first call that needs it.
#   app_start_trace.sh <qmere>
set -euo pipefail
program=$1
if ldd "$program" | grep -q 'libcurl'; then
  echo "the program loads libcurl at start:" >&2
  ldd "$program" | grep 'libcurl' >&2
  exit 1
fi
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
run=(env -u QMERE_SPLASH XDG_DATA_HOME="$data" QMERE_WINDOW=1000x700 QMERE_THEME=light QMERE_DEMO=1
     QMERE_SHOT="$data/shot.png" QMERE_START_TRACE="$data/trace" timeout 120 "$program")
if [[ -z "${DISPLAY:-}" ]]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
"${run[@]}"
/usr/bin/pngcheck -q "$data/shot.png" >/dev/null
/usr/bin/python3 - "$data/trace" <<'PY'
import sys
steps = [line.split() for line in open(sys.argv[1]).read().splitlines()]
names = [s[0] for s in steps]
want = ["main", "folder", "window", "shaders", "fonts", "toolkit", "budget", "context", "switches", "layout",
        "frame", "shot"]
assert names == want, f"steps {names}, expected {want}"
times = [int(s[1]) for s in steps]
assert times == sorted(times), f"steps out of time order: {times}"
print(f"start-up steps in order; first frame {(times[names.index('frame')] - times[0]) / 1e6:.0f} ms after main")
PY
