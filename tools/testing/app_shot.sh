#!/usr/bin/env bash
# One screenshot run of the whole program: a fresh data folder, the window's
# size from QMERE_WINDOW, a time-out; the program must exit 0 and leave a PNG of
# the window's size, which pngcheck accepts and whose brightness fits the theme.
#   app_shot.sh <qmere> <out.png> <width> <height> <light|dark> [VAR=value ...]
# Without a display it starts its own virtual one.
set -euo pipefail
program=$1 out=$2 width=$3 height=$4 theme=$5
shift 5
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
rm -f "$out"
mkdir -p "$(dirname "$out")"
run=(env -u QMERE_SPLASH XDG_DATA_HOME="$data" QMERE_WINDOW="${width}x${height}" QMERE_SHOT="$out" "$@"
     timeout 150 "$program")
if [[ -z "${DISPLAY:-}" ]]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
"${run[@]}"
/usr/bin/pngcheck -q "$out" >/dev/null
/usr/bin/python3 - "$out" "$width" "$height" "$theme" <<'PY'
import sys
from PIL import Image, ImageStat
path, width, height, theme = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
im = Image.open(path).convert("RGB")
assert im.size == (width, height), f"picture is {im.size}, window is {(width, height)}"
grey = im.convert("L")
lo, hi = grey.getextrema()
assert hi - lo > 64, f"picture is nearly uniform ({lo}..{hi}): nothing was drawn"
mean = ImageStat.Stat(grey).mean[0]
if theme == "light":
    assert mean > 160, f"light theme, yet the picture is dark (mean {mean:.0f})"
else:
    assert mean < 96, f"dark theme, yet the picture is light (mean {mean:.0f})"
print(f"{path}: {width}x{height}, mean brightness {mean:.0f}")
PY
