#!/usr/bin/env bash
# The Windows program's screenshot run beside the Linux program's, on one
# display in one run: both with the same switches and a fresh data folder
# each, both must exit 0 with a picture of the window's size, and the two
# pictures must match within a small tolerance (one Mesa draws both; the
# font engine and the renderer are the program's own). The Windows run must
# leave no crash report. Without the Linux program (QM_LINUX_QMERE unset or
# not built) the comparison is skipped, exit code 77.
#   wine_smoke.sh <qmere.exe> <linux qmere> <out dir> <name> <width> <height> [VAR=value ...]
set -euo pipefail
exe=$1 linux=$2 outdir=$3 name=$4 width=$5 height=$6
shift 6
: "${WINEPREFIX:?wine_smoke.sh needs WINEPREFIX}"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$outdir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
win_png="$outdir/${name}_windows.png"
linux_png="$outdir/${name}_linux.png"
rm -f "$win_png" "$linux_png"
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }

# wine sets APPDATA itself: the program's data folder is the prefix's, emptied
# first so that each run starts afresh.
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Quillmere"
rm -rf "$data"
env -u QMERE_SPLASH QMERE_WINDOW="${width}x${height}" QMERE_SHOT="$(windows_path "$win_png")" "$@" \
  timeout 150 "$here/wine-run" "$exe"
[[ -f "$win_png" ]] || { echo "the Windows program left no picture" >&2; exit 1; }
[[ -d "$data" ]] || { echo "the Windows program made no data folder at $data" >&2; exit 1; }
if [[ -d "$data/crash-reports" ]] && [[ -n "$(ls -A "$data/crash-reports")" ]]; then
  echo "the Windows program left a crash report:" >&2
  ls -A "$data/crash-reports" >&2
  exit 1
fi

if [[ -z "$linux" || ! -x "$linux" ]]; then
  echo "no Linux program to compare with; the Windows picture is $win_png"
  exit 77
fi
# The Linux program may be the sanitized one of the test build: only its
# picture counts here, not what the graphics stack keeps at exit.
env -u QMERE_SPLASH XDG_DATA_HOME="$work/xdg" QMERE_WINDOW="${width}x${height}" QMERE_SHOT="$linux_png" "$@" \
  ASAN_OPTIONS=detect_leaks=0 timeout 150 "$linux"

/usr/bin/python3 - "$win_png" "$linux_png" "$width" "$height" <<'PY'
import sys
from PIL import Image, ImageChops
win_path, linux_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
win = Image.open(win_path).convert("RGB")
lin = Image.open(linux_path).convert("RGB")
assert win.size == (width, height), f"Windows picture is {win.size}, window is {(width, height)}"
assert lin.size == (width, height), f"Linux picture is {lin.size}, window is {(width, height)}"
lo, hi = win.convert("L").getextrema()
assert hi - lo > 64, f"Windows picture is nearly uniform ({lo}..{hi}): nothing was drawn"
diff = ImageChops.difference(win, lin).convert("L")
hist = diff.histogram()
total = width * height
off = sum(hist[9:])
print(f"{win_path}: {off} of {total} pixels differ by more than 8 from the Linux picture")
assert off <= total * 0.002, f"{off} pixels differ ({100.0 * off / total:.2f} %)"
PY
