#!/usr/bin/env bash
# End to end on the whole program: keys and clicks that reach it faster than it
# draws frames take effect in the order they were typed. The program is stopped
# while xdotool types with no delay and clicks, so that all of it waits for one
# frame, as it does on a loaded machine or over a remote desktop:
#   1. Add Transaction: "Coffee", Tab, "45" and a click on Add must save an
#      expense "Coffee" of 45.00;
#   2. that transaction edited (Enter on it; a click into its amount and
#      Ctrl+A select the amount): "2200" and a click on Save must save 2200.00.
#   typing_ahead_e2e.sh <qmere>
# Runs on a virtual X server of its own.
set -euo pipefail
program=$1
. "$(dirname "$0")/frames.sh"
start_demo_program "$program" QMERE_THEME=light QMERE_OPEN=txform
budget="$data/Quillmere/demo/data.json"  # the demo run's own budget
wait_frame_count 5

# In the 1280 x 820 window the form's amount field is at (500, 284) and its
# footer button (Add, or Save when editing) at (870, 500); the pointer rests on
# the footer's empty left part, so the keys go to the window.
xdotool mousemove --window "$window" 450 500; wait_frames 3

# Everything sent while the program is stopped reaches it at once. Each
# argument is one xdotool command (a "type" takes the rest of its line as text).
all_at_once() {
  kill -STOP "$app"
  local command
  for command in "$@"; do
    # shellcheck disable=SC2086  # the command's words
    xdotool $command
  done
  kill -CONT "$app"
  wait_frames 5
}

# One transaction "Coffee" of the amount, as data.json holds it.
saved_as() {
  [[ -f "$budget" ]] && jq -e --argjson amount "$1" '
    [.transactions[] | select(.description == "Coffee")] | length == 1 and .[0].amount == $amount
  ' "$budget" >/dev/null 2>&1
}
show() {
  if [[ -f "$budget" ]]; then
    echo "$1; data.json holds:" >&2
    jq -c '[.transactions[] | {description, amount}]' "$budget" >&2 || true
  else
    echo "$1; nothing was saved" >&2
  fi
  exit 1
}

all_at_once "type --delay 0 Coffee" "key Tab" "type --delay 0 45" "mousemove --window $window 870 500" "click 1"
wait_until 60 saved_as -45 || show "Coffee, Tab, 45 and Add did not save Coffee as -45.00"

# The new transaction is the selection: Enter opens it.
xdotool mousemove --window "$window" 450 500; wait_frames 3
xdotool key Return; wait_frames 5
xdotool mousemove --window "$window" 500 284 click 1; wait_frames 5
xdotool key ctrl+a; wait_frames 5
all_at_once "type --delay 0 2200" "mousemove --window $window 870 500" "click 1"
wait_until 60 saved_as -2200 || show "2200 and Save did not save Coffee as -2200.00"
echo "typed ahead of the frames: Coffee saved as -45.00, then edited to -2200.00"
