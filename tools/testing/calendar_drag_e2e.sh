#!/usr/bin/env bash
# End to end on the whole program: with the sample budget in a fresh data
# folder, drag today's "Gas Station" chip in the week view onto the next day
# (the previous one on a Saturday) and press P. data.json must then hold one
# adjustment of it, moved and paid, and journal.json one pending create of
# that adjustment carrying both.
#   calendar_drag_e2e.sh <qmere>
# Runs on a virtual X server of its own.
set -euo pipefail
program=$1
. "$(dirname "$0")/frames.sh"
start_demo_program "$program" QMERE_VIEW=week
budget="$data/Quillmere/demo"  # the demo run's own budget
# The week laid out: rows measured in one frame are placed in the next ones.
wait_frame_count 5

# Today's chips in ledger order (the order the sample makes its rows, which
# data.json holds only after the first change): Gas Station is the last row,
# so its chip follows those of the rows due today. Rows: day of this month,
# rule (m monthly, w weekly, - once); day 0 is today.
read -r today column index < <(/usr/bin/python3 - <<'PY'
import calendar, datetime
today = datetime.date.today()
last = calendar.monthrange(today.year, today.month)[1]
rows = [(1, "m"), (1, "m"), (10, "m"), (15, "m"), (6, "w"), (4, "-"), (22, "-"), (0, "-")]
before = 0
for day, rule in rows:
    start = today if day == 0 else today.replace(day=min(day, last))
    if start > today: continue
    if rule == "-": before += start == today
    elif rule == "w": before += (today - start).days % 7 == 0
    else: before += start == today
print(today.isoformat(), (today.weekday() + 1) % 7, before)
PY
)
echo "today $today, column $column, chip $index" >&2
cell=$(( (1280 - 6) / 7 + 1 ))
x=$(( column * cell + 60 ))
y=$(( 206 + 28 + 21 * index + 10 ))
target=$(( column == 6 ? column - 1 : column + 1 ))
tx=$(( target * cell + cell / 2 ))
# Each step drawn before the next: the press, each move of the drag and the
# release land in frames of their own, as a person's would.
xdotool mousemove --window "$window" "$x" "$y"; wait_frames 3
xdotool mousedown 1; wait_frames 3
for step in 1 2 3 4; do
  xdotool mousemove --window "$window" $(( x + (tx - x) * step / 4 )) $(( y + 40 * step )); wait_frames 3
done
xdotool mouseup 1; wait_frames 3
xdotool key p; wait_frames 3

# The change reaches the files when the program saves it.
moved_and_paid() {
  [[ -f "$budget/data.json" ]] && jq -e --arg today "$today" '
    [.transactions[] | select(.description == "Gas Station") | .id] as $gas
    | [.transaction_adjustments[] | select(.transaction_id == $gas[0])]
    | length == 1 and .[0].new_date != $today and .[0].is_paid == true
  ' "$budget/data.json" >/dev/null 2>&1
}
wait_until 120 moved_and_paid || true

jq -e --arg today "$today" '
  [.transactions[] | select(.description == "Gas Station") | .id] as $gas
  | [.transaction_adjustments[] | select(.transaction_id == $gas[0])]
  | length == 1 and .[0].original_date == $today and .[0].new_date != $today and .[0].is_paid == true
' "$budget/data.json" >/dev/null || { echo "data.json: no single moved and paid adjustment"; jq '.transaction_adjustments' "$budget/data.json"; exit 1; }
jq -e --slurpfile d "$budget/data.json" '
  ($d[0].transactions[] | select(.description == "Gas Station") | .id) as $gas
  | [.[] | select(.entity == "adjustment" and .data.transaction_id == $gas)]
  | length == 1 and .[0].op == "create" and .[0].data.is_paid == true and .[0].data.new_date != .[0].data.original_date
' "$budget/journal.json" >/dev/null || { echo "journal.json: no single create carrying the move and the mark"; exit 1; }
echo "moved and paid: one adjustment, one journalled create"
