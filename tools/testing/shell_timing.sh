#!/usr/bin/env bash
# Measures the shell on a virtual display: wall time from start to the end of a
# screenshot run (three frames drawn, the third read back and written, exit),
# and the processor time an idle window uses over ten seconds on each page:
# the program's own, that of the helper programs it ran and waited for (such
# as the desktop's theme query), and the X server's, which receives every
# presented frame.
#   shell_timing.sh <qmere> [runs] [pages]
# pages: a space-separated list of QMERE_PAGE values (default "calendar search welcome").
set -euo pipefail
program=$1 runs=${2:-10} pages=${3:-calendar search welcome}
work=$(mktemp -d)
display=77
while [[ -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=:$display XDG_DATA_HOME=$work/data QMERE_WINDOW=1280x820
# One run to create the data folder with the demo budget, so the timed runs are
# ordinary starts.
QMERE_DEMO=1 QMERE_SHOT=$work/shot.png "$program"
# The idle runs have no switch that keeps the terms-of-use page away: record
# the current documents as accepted, as a user's settings would.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/.*kVersion = "\(.*\)";/\1/p' "$source_dir/src/app/resources.h")
documents=$(sed -n 's/.*kDocumentsDate = "\(.*\)";/\1/p' "$source_dir/src/screens/legal.cpp")
for settings in "$work"/data/*/settings.json; do
  /usr/bin/python3 - "$settings" "$version|$documents" <<'PY'
import json, sys, time
path, stamp = sys.argv[1], sys.argv[2]
with open(path) as f:
    s = json.load(f)
s["legalAccepted"], s["legalAcceptedAt"] = stamp, time.time()
with open(path, "w") as f:
    json.dump(s, f, indent=2)
PY
done
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  QMERE_SHOT=$work/shot.png "$program"
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
done | sort -n | awk '{a[NR]=$1} END {printf "screenshot run: min %d ms, median %d ms, max %d ms (%d runs)\n", a[1], a[int((NR+1)/2)], a[NR], NR}'

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
childTicks() { awk '{print $16 + $17}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
for page in $pages; do
  QMERE_SPLASH=0 QMERE_PAGE=$page "$program" &
  pid=$!
  sleep 3
  before=$(ticks $pid) serverBefore=$(ticks $xvfb) helpersBefore=$(childTicks $pid)
  sleep 10
  after=$(ticks $pid) serverAfter=$(ticks $xvfb) helpersAfter=$(childTicks $pid)
  kill $pid
  wait $pid 2>/dev/null || true
  awk -v page="$page" -v t=$((after - before)) -v h=$((helpersAfter - helpersBefore)) \
    -v s=$((serverAfter - serverBefore)) -v hz="$hz" \
    'BEGIN {printf "idle window, %s page: %.2f s of processor time in 10 s (%.1f%% of one core); helpers %.1f%%; X server %.1f%%\n",
            page, t / hz, 100 * t / hz / 10, 100 * h / hz / 10, 100 * s / hz / 10}'
done
