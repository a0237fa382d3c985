#!/usr/bin/env bash
# The Windows program on a driver that offers only OpenGL 2.1 (Mesa told so):
# no core 3.3 context, so the start stops with exit code 1 and the reason on
# the error output (a message box only when no one reads that output).
#   wine_old_gl.sh <qmere.exe>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
err=$(mktemp)
trap 'rm -f "$err"' EXIT
started=$SECONDS
set +e
MESA_GL_VERSION_OVERRIDE=2.1 QMERE_WINDOW=1280x820 timeout 60 "$here/wine-run" "$1" 2>"$err"
code=$?
set -e
cat "$err"
# What a failure needs to be told apart: how it ended and how soon.
fail() {
  echo "$1 (exit code $code after $((SECONDS - started)) s)" >&2
  exit 1
}
[[ $code -eq 1 ]] || fail "the start did not stop with exit code 1"
grep -q 'Quillmere cannot start: This program needs OpenGL 3.3 or later' "$err" ||
  fail "the start stopped without giving the reason on the error output"
