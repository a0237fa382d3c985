#!/usr/bin/env bash
# Two copies of the program on one data folder: the second must say so on its
# error output and in a window of its own (saved as a picture through
# QMERE_SHOT, which closes it), exit 1 and write nothing; the first goes on and
# exits 0.
#   app_two_instances.sh <qmere> <picture.png>
set -euo pipefail
program=$1
shot=$2
mkdir -p "$(dirname "$shot")"
rm -f "$shot"
data=$(mktemp -d)
trap 'kill "$first" 2>/dev/null || true; rm -rf "$data"' EXIT
folder=$data/Quillmere
common=(env -u QMERE_SPLASH XDG_DATA_HOME="$data" QMERE_WINDOW=800x600 QMERE_THEME=light)
if [[ -z "${DISPLAY:-}" ]]; then
  echo "no display (make test runs the tests under Xvfb)"
  exit 1
fi
"${common[@]}" QMERE_TEST_FRAMES=100000 timeout 120 "$program" &
first=$!
# The first copy holds the folder once its budget is saved at start.
for _ in $(seq 1 600); do
  [[ -f "$folder/budgets/local/data.json" ]] && break
  sleep 0.1
done
[[ -f "$folder/budgets/local/data.json" ]] || { echo "the first copy never started"; exit 1; }
before=$(cd "$folder" && find . -printf '%p %s %T@\n' | sort)
set +e
said=$("${common[@]}" QMERE_SHOT="$shot" timeout 60 "$program" 2>&1 >/dev/null)
status=$?
set -e
after=$(cd "$folder" && find . -printf '%p %s %T@\n' | sort)
[[ $status -eq 1 ]] || { echo "second copy exited $status"; exit 1; }
[[ "$said" == *"Quillmere is already running with this data folder."* ]] || { echo "second copy said: $said"; exit 1; }
[[ "$before" == "$after" ]] || { echo "the second copy changed the folder:"; diff <(echo "$before") <(echo "$after"); exit 1; }
kill -0 "$first" || { echo "the first copy did not survive"; exit 1; }
# The window showed the sentence: its picture is a PNG of the window's size
# (the least the program opens).
[[ -s "$shot" ]] || { echo "the second copy showed no window"; exit 1; }
size=$(python3 - "$shot" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read(24)
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
print('%dx%d' % struct.unpack('>II', data[16:24]))
PY
)
[[ "$size" == "640x480" ]] || { echo "the refusal window's picture is $size"; exit 1; }
kill -TERM "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
echo "the second copy stopped with: $said"
