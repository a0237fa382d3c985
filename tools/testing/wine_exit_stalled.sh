#!/usr/bin/env bash
# The Windows program ends while its sync gets no answer: a signed-in copy of
# the program starts against the stand-in service, whose sync answer is held
# back far longer than the call's own time-out, and draws its frames; the
# request must have reached the service, and the program must then end
# within the network workers' stop waits (WinHTTP under wine goes on waiting
# in a call whose handle was closed), with status 0 and no crash report.
# The copy runs from a folder of its own with a "qmere.exe.old" beside it, as
# an exe update leaves it: its start removes that file.
#   wine_exit_stalled.sh <qmere.exe> <standin state.json> <service test program>
# The service test program puts the service's authority into the prefix's
# root store (WinHTTP trusts only the system's store).
set -euo pipefail
exe=$1 state=$2 trust=$3
: "${WINEPREFIX:?wine_exit_stalled.sh needs WINEPREFIX}"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/standin_tenant.sh"
standin_tenant "$state" exit
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }

"$here/wine-run" "$trust" --gtest_filter=PostHttps.AnyStatusWithItsBodyIsAnAnswer >/dev/null
id=$(control user '{"email": "ann@example.com", "password": "pw-123456", "tokens": ["tok-exit"]}' |
  /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
control script '{"path": "/api/v1/sync", "answers": [{"delay_before": 90, "apply": true}]}' >/dev/null

app="$work/app"
mkdir -p "$app"
cp "$exe" "$app/qmere.exe"
cp "$exe" "$app/qmere.exe.old"
# wine sets APPDATA itself: the data folder is the prefix's, emptied first.
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Quillmere"
rm -rf "$data"
seed_signed_in "$data" "$id" ann@example.com tok-exit

# The sync goes out on the first frame; 150 frames give it seconds to arrive.
env -u QMERE_SPLASH QMERE_WINDOW=800x600 QMERE_SHOT="$(windows_path "$work/shot.png")" QMERE_TEST_FRAMES=150 \
  QMERE_SERVER="$tenant" QMERE_NO_UPDATE_CHECK=1 timeout 200 "$here/wine-run" "$app/qmere.exe" &
program=$!
arrived=
while kill -0 "$program" 2>/dev/null; do
  if [[ -z "$arrived" ]] && control log '{}' | grep -q '"/api/v1/sync"'; then arrived=$(date +%s.%N); fi
  sleep 0.2
done
status=0
wait "$program" || status=$?
ended=$(date +%s.%N)

[[ -n "$arrived" ]] || { echo "the sync never reached the service before the program ended" >&2; exit 1; }
((status == 0)) || { echo "the program ended with status $status" >&2; exit 1; }
[[ -f "$work/shot.png" ]] || { echo "the program drew no picture" >&2; exit 1; }
if [[ -d "$data/crash-reports" ]] && [[ -n "$(ls -A "$data/crash-reports")" ]]; then
  echo "the program left a crash report:" >&2
  ls -A "$data/crash-reports" >&2
  exit 1
fi
[[ ! -e "$app/qmere.exe.old" ]] || { echo "the start left qmere.exe.old in place" >&2; exit 1; }
# Without the bounded stop the exit waits for the call's time-out (60 s).
/usr/bin/python3 - "$arrived" "$ended" <<'PY'
import sys
took = float(sys.argv[2]) - float(sys.argv[1])
print("the program ended %.1f s after its sync reached the service (its frames, then the stop)" % took)
assert took < 40, "the program waited for its sync"
PY
