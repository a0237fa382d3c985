#!/usr/bin/env bash
# A change is on disk as soon as the frame after the one that made it is on
# screen: the whole program starts a tour, whose first frame fills the sample
# budget, and is killed (SIGKILL) the moment it says it has drawn two frames;
# its data.json must hold the sample, read back with jq.
#   app_change_saved_after_frame.sh <qmere>
set -euo pipefail
program=$1
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
data=$(mktemp -d)
app_pid=
trap '[[ -n "$app_pid" ]] && kill -9 "$app_pid" 2>/dev/null; rm -rf "$data"' EXIT
source "$(dirname "$0")/frames.sh"
export QMERE_TEST_FRAME_FILE=$data/frames
budget=$data/Quillmere/budgets/local/data.json

env -u QMERE_SPLASH -u QMERE_SHOT XDG_DATA_HOME="$data" QMERE_WINDOW=1000x700 QMERE_THEME=light QMERE_TOUR=0 \
  QMERE_TEST_FRAMES=100000 "$program" &
app_pid=$!
wait_frame_count 2
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
sample=$(jq '[.transactions[] | select(.is_demo == true)] | length' "$budget")
[[ "$sample" -gt 0 ]] || { echo "killed after the frame showing the sample, data.json holds none of it"; exit 1; }
echo "killed after two frames: data.json holds the $sample sample transactions"
