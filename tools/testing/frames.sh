# Sourced by the scripts that drive the whole program's window: they wait for
# the program to have drawn frames after their input (QMERE_TEST_FRAME_FILE,
# rewritten by the program after each frame) instead of sleeping for a time a
# loaded machine may not keep. Set app_pid to the program's process, so that a
# wait ends when it does.
#   export QMERE_TEST_FRAME_FILE=<file>   before starting the program
#   wait_frame_count N [limit]   until N frames have been drawn
#   wait_frames N [limit]        until N more frames than now have been drawn
#   wait_until LIMIT command...  until the command succeeds
# The limits (seconds, 300 unless given) only stop a wait for a program that
# is stuck: each fails with a message.
#   start_demo_program PROGRAM [NAME=VALUE...]   see below
frames_drawn() {
  local n
  n=$(cat "$QMERE_TEST_FRAME_FILE" 2>/dev/null) || n=0
  echo "${n:-0}"
}

wait_frame_count() {
  local want=$1 end=$((SECONDS + ${2:-300}))
  while (($(frames_drawn) < want)); do
    if [[ -n "${app_pid:-}" ]] && ! kill -0 "$app_pid" 2>/dev/null; then
      echo "the program ended before drawing $want frames" >&2
      return 1
    fi
    ((SECONDS < end)) || { echo "fewer than $want frames drawn within ${2:-300} s" >&2; return 1; }
    sleep 0.02
  done
}

wait_frames() { wait_frame_count $(($(frames_drawn) + $1)) "${2:-300}"; }

wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# On a virtual X server of its own (DISPLAY), the program with the demo budget
# in a fresh data folder ($data), in a 1280 x 820 window, with the switches
# given; sets app and app_pid to its process and window to its X window. On
# exit the program (also a stopped one) and the server end and the folder goes.
start_demo_program() {
  local program=$1 display=:$((200 + RANDOM % 500))
  shift
  data=$(mktemp -d)
  Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
  xvfb=$!
  app=
  trap end_demo_program EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
  export QMERE_TEST_FRAME_FILE=$data/frames
  env -u QMERE_SHOT XDG_DATA_HOME="$data" QMERE_SPLASH=0 QMERE_DEMO=1 QMERE_WINDOW=1280x820 \
    QMERE_NO_UPDATE_CHECK=1 "$@" "$program" &
  app=$!
  app_pid=$app
  window=$(xdotool search --sync --name '^Quillmere$' | head -1)
}

end_demo_program() {
  if [[ -n "$app" ]]; then
    kill -CONT "$app" 2>/dev/null || true
    kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$data"
}
