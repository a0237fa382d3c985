#!/usr/bin/env bash
# The tour's demonstration records never outlive it, checked with jq on the
# budget's data.json of the whole program:
#   1. "Skip tour" clicked on the first card: no demonstration record is left
#      and the tour is recorded as completed;
#   2. a run killed (SIGKILL) during a tour leaves its sample in data.json,
#      and the next plain start removes it before anything else.
#   app_tour_data.sh <qmere>
set -euo pipefail
program=$1
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
data=$(mktemp -d)
pid=
trap '[[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null; rm -rf "$data"' EXIT
budget=$data/Quillmere/budgets/local/data.json
# The first card is centred in 1000 x 700; "Skip tour" sits at its lower left,
# 46 points above the card's foot, whatever the body's line count (3 to 5).
common=(env -u QMERE_SPLASH -u QMERE_SHOT XDG_DATA_HOME="$data" QMERE_WINDOW=1000x700 QMERE_THEME=light)
demo() { jq '[.. | objects | select(.is_demo == true)] | length' "$budget"; }

"${common[@]}" QMERE_TOUR=0 QMERE_TEST_CLICK=365,420 QMERE_TEST_FRAMES=30 timeout 120 "$program"
[[ "$(demo)" == 0 ]] || { echo "skipped tour left $(demo) demonstration records"; exit 1; }
[[ "$(jq '.user.has_completed_tour' "$budget")" == true ]] || { echo "skipped tour not recorded"; exit 1; }

rm -rf "$data/Quillmere"
"${common[@]}" QMERE_TOUR=0 QMERE_TEST_FRAMES=100000 "$program" &
pid=$!
for _ in $(seq 1 600); do
  [[ -f "$budget" ]] && [[ "$(demo 2>/dev/null || echo 0)" != 0 ]] && break
  sleep 0.1
done
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=
left=$(demo)
[[ "$left" != 0 ]] || { echo "the killed run saved no sample: nothing to test"; exit 1; }
"${common[@]}" QMERE_TEST_FRAMES=3 timeout 120 "$program"
[[ "$(demo)" == 0 ]] || { echo "plain start kept $(demo) demonstration records"; exit 1; }
echo "skip: clean and completed; killed run left $left demonstration records, the next start removed them"
