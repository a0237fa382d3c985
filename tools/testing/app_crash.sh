#!/usr/bin/env bash
# The whole program ended by a crash, in a fresh home and data folder:
#   SEGV, ABRT: a few synthetic clicks under the virtual display, then kill
#     -SEGV (or -ABRT) from outside. It must die by that signal and say so on
#     standard error; its report is one line of JSON and a line feed.
#   ERROR: started without a display, so opening the window fails and the
#     error reaches the top level: "Quillmere stopped: ...", exit status 1, and
#     a pretty-printed report whose stack names the program's sources.
# Either way there is exactly one report, crash-<pid>.json, which jq and
# python's json module read, with its members in order and nothing of the
# home folder, the user or the computer in it.
#   app_crash.sh <qmere> <SEGV|ABRT|ERROR>
set -euo pipefail
program=$1 kind=$2
. "$(dirname "$0")/frames.sh"
if [[ -z "${DISPLAY:-}" && "$kind" != ERROR ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
case "$kind" in
  SEGV) status_wanted=$((128 + 11)) line="Quillmere: SIGSEGV: Illegal storage access (attempt to read from nil?)" ;;
  ABRT) status_wanted=$((128 + 6)) line="Quillmere: SIGABRT: Abnormal termination" ;;
  ERROR) status_wanted=1 line="Quillmere stopped: could not open the display: " ;;
  *) echo "app_crash.sh: SEGV, ABRT or ERROR" >&2; exit 2 ;;
esac

root=$(mktemp -d)
pid=""
trap '[[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$root"' EXIT
ulimit -c 0

home=$root/home/test.user
mkdir -p "$home"
reports=$home/.local/share/Quillmere/crash-reports
# The sanitizers leave the fatal signals to the program.
handover=handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0
no_display=()
[[ "$kind" == ERROR ]] && no_display=(-u DISPLAY -u WAYLAND_DISPLAY)
run=(env "${no_display[@]}" -u XDG_DATA_HOME -u USERNAME -u COMPUTERNAME -u QMERE_SHOT -u QMERE_SPLASH -u QMERE_TEST_FRAMES
     HOME="$home" USER=test.user HOSTNAME=crashbox
     ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$handover" UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}$handover"
     QMERE_WINDOW=1000x700 QMERE_THEME=light QMERE_DEMO=1 QMERE_TEST_CLICK="277,28;354,28;198,28"
     QMERE_TEST_FRAME_FILE="$root/frames")
export QMERE_TEST_FRAME_FILE=$root/frames
fail() { echo "app_crash.sh ($kind): $*" >&2; cat "$root/err" >&2; exit 1; }
status=0
"${run[@]}" "$program" 2> "$root/err" &
pid=$!
if [[ "$kind" != ERROR ]]; then
  # Up and drawing, and past the three clicks the program makes itself (a
  # press and a release eight frames apart from frame 5 on).
  app_pid=$pid
  wait_frame_count 24 || fail "the clicks were not made (still running: $(kill -0 "$pid" 2>/dev/null && echo yes || echo no))"
  kill -0 "$pid" 2>/dev/null || fail "ended before the signal was sent"
  kill -s "$kind" "$pid"
fi
wait "$pid" || status=$?
pid_was=$pid
pid=""

[[ $status -eq $status_wanted ]] || fail "ended with status $status, not $status_wanted"
grep -qF "$line" "$root/err" || fail "no line \"$line\" on standard error"
[[ "$(ls "$reports")" == "crash-$pid_was.json" ]] || fail "reports: $(ls "$reports" | tr '\n' ' ')"
report=$reports/crash-$pid_was.json

jq -e . "$report" >/dev/null || fail "jq cannot read the report"
/usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$report" ||
  fail "python cannot read the report"
[[ -z "$(tail -c 1 "$report")" ]] || fail "no line feed at the end"
if [[ "$kind" == ERROR ]]; then
  keys='["format","format_version","id","app_version","os","os_version","arch","install","gpu","started","time","context","trail","kind","error_type","message","stack"]'
  [[ $(wc -l < "$report") -gt 1 ]] || fail "not pretty-printed"
  jq -e '.kind == "exception" and .error_type == "qm::platform::OsError"
         and (.stack | test("^qm::platform::createNativeWindow.* at src/platform/[a-z_]+\\.cpp:[0-9]+\n"))
         and (.stack | test("\nqm::app::runApplication\\(\\) at src/app/start\\.cpp:[0-9]+\n"))' \
    "$report" >/dev/null || fail "error, type or stack: $(jq -c '{error_type, stack}' "$report")"
else
  keys='["format","format_version","id","app_version","os","os_version","arch","install","gpu","started","context","trail","kind","error_type","message"]'
  [[ $(wc -l < "$report") -eq 1 ]] || fail "not one line"
  [[ "$(jq -r '.kind + " " + .error_type' "$report")" == "signal SIG$kind" ]] || fail "kind and type"
fi
[[ "$(jq -c keys_unsorted "$report")" == "$keys" ]] || fail "members: $(jq -c keys_unsorted "$report")"
jq -e '(.trail | type == "array" and all(type == "string")) and .context == {} and .format_version == 1' \
  "$report" >/dev/null || fail "trail or context"
if grep -F -e "$home" -e test.user -e crashbox "$report"; then fail "personal text in the report"; fi
echo "$kind report: $(jq -c '{kind, error_type, trail}' "$report")"
