#!/usr/bin/env bash
# The account page of the whole program signed in, against the stand-in web
# service (standin_service.py, already running; its state file names it): a
# session.json with a token the service knows and the account's budget with
# its profile, then QMERE_PAGE=account in both themes, wide (two columns),
# at 800 points (one column) and on the phone layout. Each picture is checked
# as app_shot.sh checks its own, and the service must have seen the sync of
# the signed-in session (the token was accepted).
#   account_page_shots.sh <qmere> <standin state.json> <shots folder>
set -euo pipefail
program=$1 state=$2 shots=$3
mkdir -p "$shots"
source "$(dirname "$0")/standin_tenant.sh"
standin_tenant "$state" page

id=$(control user '{"email": "ann@example.com", "password": "pw-123456", "tokens": ["tok-page"], "first_name": "Ann", "last_name": "Lee"}' |
  /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')

seed() {  # seed <data folder>
  seed_signed_in "$1/Quillmere" "$id" ann@example.com tok-page
}

shot() {  # shot <name> <width> <height> <theme> [VAR=value ...]
  local name=$1 width=$2 height=$3 theme=$4
  shift 4
  local data="$work/$name" out="$shots/$name.png"
  seed "$data"
  rm -f "$out"
  env -u QMERE_SPLASH XDG_DATA_HOME="$data" QMERE_WINDOW="${width}x${height}" QMERE_SHOT="$out" \
    QMERE_SERVER="$tenant" QMERE_CA_FILE="$ca" QMERE_NO_UPDATE_CHECK=1 QMERE_PAGE=account \
    QMERE_THEME="$theme" QMERE_TEST_FRAMES=30 "$@" timeout 280 "$program"
  /usr/bin/pngcheck -q "$out" >/dev/null
  pictures+=("$out" "$width" "$height" "$theme")
}

# Each picture's size and brightness, checked for all of them at the end by
# one Python process.
pictures=()
shot account_signed_in_light 1280 820 light
shot account_signed_in_dark 1280 820 dark
shot account_signed_in_narrow_light 800 820 light
shot account_signed_in_phone_dark 640 900 dark QMERE_PHONE=1

# A profile picture chosen (QMERE_TEST_AVATAR): one of exactly 2 MB reaches the
# service whole; one byte more is refused on this side and never sent.
/usr/bin/python3 - "$work" <<'PY'
import os, sys
data = bytes((i * 131 + i // 7) & 0xff for i in range(2097152))
open(os.path.join(sys.argv[1], "exact.png"), "wb").write(data)
open(os.path.join(sys.argv[1], "over.png"), "wb").write(data + b"x")
PY
shot account_avatar_over_light 1000 700 light QMERE_TEST_AVATAR="$work/over.png"
shot account_avatar_exact_light 1000 700 light QMERE_TEST_AVATAR="$work/exact.png" QMERE_TEST_FRAMES=60
/usr/bin/python3 - "${pictures[@]}" <<'PY'
import sys
from PIL import Image, ImageStat
args = sys.argv[1:]
for i in range(0, len(args), 4):
    path, width, height, theme = args[i], int(args[i + 1]), int(args[i + 2]), args[i + 3]
    im = Image.open(path).convert("RGB")
    assert im.size == (width, height), f"{path}: picture is {im.size}, window is {(width, height)}"
    mean = ImageStat.Stat(im.convert("L")).mean[0]
    assert (mean > 160) if theme == "light" else (mean < 96), f"{path}: {theme} theme, mean brightness {mean:.0f}"
    print(f"{path}: {width}x{height}, mean brightness {mean:.0f}")
PY
control account '{"email": "ann@example.com"}' | /usr/bin/python3 -c '
import hashlib, json, sys
held = json.load(sys.stdin)
data = bytes((i * 131 + i // 7) & 0xff for i in range(2097152))
assert held["avatar_size"] == len(data), held["avatar_size"]
assert held["avatar_sha256"] == hashlib.sha256(data).hexdigest(), "the picture arrived changed"
assert held["avatar_name"] == "exact.png", held["avatar_name"]
print("the service holds the 2 MB picture byte for byte")'
control log '{}' | /usr/bin/python3 -c '
import base64, json, sys
uploads = [r for r in json.load(sys.stdin)["requests"] if r["path"] == "/api/v1/me/avatar/upload"]
assert len(uploads) == 1, "%d uploads: the picture over 2 MB was sent" % len(uploads)
image = json.loads(uploads[0]["body"])["image"]
assert base64.b64decode(image, validate=True) and len(image) % 4 == 0, "not standard base64"
print("one upload, in standard base64")'

# The service accepted the session: the program's syncs reached it with the token.
control log '{}' | /usr/bin/python3 -c '
import json, sys
requests = json.load(sys.stdin)["requests"]
synced = [r for r in requests if r["path"] == "/api/v1/sync" and "tok-page" in r["body"]]
assert synced, "no sync with the seeded token reached the service"
print("the service saw", len(synced), "syncs of the signed-in session")'
