#!/usr/bin/env bash
# Configuring the build refuses an update key that is no usable Ed25519
# public key, and builds without the published test key; a good key passes.
#   update_key_config.sh <source folder> <cmake>
set -euo pipefail
source=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Every case configures the one build folder again, as a developer changing
# the key would: the compilers are found once and the key's check program is
# compiled once.
configure() {  # key, case: the configure's output; its status in $status
  status=0
  output=$("$cmake" -S "$source" -B "$work/build" -G Ninja -DQM_TESTS=OFF "-DQM_UPDATE_KEY=$1" 2>&1) || status=$?
  # CMake wraps its messages: one line of single spaces to search in.
  flat=$(tr -s ' \n' '  ' <<<"$output")
}

refused() {  # name, key, the reason the refusal gives
  configure "$2" "$1"
  if [[ $status -eq 0 ]] || ! grep -qF "QM_UPDATE_KEY is no usable Ed25519 public key: $3" <<<"$flat"; then
    echo "FAIL: $1 ($2) was not refused with \"$3\""
    tail -5 <<<"$output"
    failures=$((failures + 1))
  else
    echo "ok: $1 refused"
  fi
}

refused "the neutral point (small order)" "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" "not a point of the curve, or one of small order"
refused "a point of order 8" "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=" "not a point of the curve, or one of small order"
refused "y = 2, no point" "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" "not a point of the curve, or one of small order"
refused "31 bytes" "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ==" "not 44 base64 characters of 32 bytes"
refused "not base64" "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUR*=" "not 44 base64 characters of 32 bytes"

# The published test key: the build goes on without any key.
configure "$(head -1 "$source/tests/service/data/update_key.pub")" test-key
if [[ $status -ne 0 ]] || ! grep -qF "QM_UPDATE_KEY is the published test key" <<<"$flat" ||
   [[ "$(grep '^QM_UPDATE_KEY:' "$work/build/CMakeCache.txt")" != "QM_UPDATE_KEY:STRING=" ]]; then
  echo "FAIL: the test key was kept"
  tail -5 <<<"$output"
  failures=$((failures + 1))
else
  echo "ok: the test key is dropped"
fi

# A good key (RFC 8032's first test key) passes.
configure "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=" good
if [[ $status -ne 0 ]]; then
  echo "FAIL: a good key was refused"
  tail -5 <<<"$output"
  failures=$((failures + 1))
else
  echo "ok: a good key passes"
fi
echo "$((7 - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
