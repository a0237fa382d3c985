#!/usr/bin/env bash
# The Windows Installer package as a user installs it, under wine:
#  1. a quiet install (msiexec /i ... /qn) puts the build's qmere.exe at
#     <LOCALAPPDATA>\Programs\Quillmere\qmere.exe, LOCALAPPDATA as the
#     program reads it, which is where the updater takes a copy for a per-user
#     install, with a Start-menu shortcut to it in the user's own menu;
#  2. the installed file carries its manifest, version information, icon and
#     what crash reports read (pe_resources.py);
#  3. the installed program, started by that path, draws its window
#     (QMERE_SHOT) and leaves no crash report; without a display it stops
#     with a report whose stack names our files and lines;
#  4. a newer package, run with the updater's per-user arguments, replaces
#     the installed one in the same place, and its removal takes the files and
#     the shortcut away.
#   wine_install.sh <package.msi> <qmere.exe it holds> <package source .wxs> <version> <out dir>
set -euo pipefail
msi=$(realpath "$1") exe=$(realpath "$2") wxs=$(realpath "$3") version=$4 outdir=$5
: "${WINEPREFIX:?wine_install.sh needs WINEPREFIX}"
here=$(cd "$(dirname "$0")" && pwd)
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }
fail() { echo "wine_install.sh: $*" >&2; exit 1; }
run() { "$here/wine-run" "$@"; }
mkdir -p "$outdir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Where the program looks: its LOCALAPPDATA, as a path of this machine.
local_appdata=$(run cmd /c echo %LOCALAPPDATA% | tr -d '\r')
[[ "$local_appdata" == [A-Za-z]:\\* ]] || fail "no LOCALAPPDATA in the prefix: '$local_appdata'"
installed_win="$local_appdata\\Programs\\Quillmere\\qmere.exe"
# winepath answers through the prefix's drive links; the links resolved.
unix_path() { realpath -m "$(WINEDEBUG=-all winepath -u "$1" 2>/dev/null)"; }
installed=$(unix_path "$installed_win")
user_home=$(unix_path "$(run cmd /c echo %USERPROFILE% | tr -d '\r')")

# "<product code> <version>" of each Quillmere in the list of installed programs.
installed_products() {
  for key in 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
             'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'; do
    # A key that is not there (HKCU's, often) holds none.
    { run reg query "$key" /s 2>/dev/null || true; } | tr -d '\r' | awk '
      /^HKEY_/ { n = split($0, parts, "\\"); product = parts[n]; named = 0; next }
      $1 == "DisplayName" && $3 == "Quillmere" && NF == 3 { named = 1; next }
      named && $1 == "DisplayVersion" { print product, $3; named = 0 }'
  done
}

# A run before this one, of this or an earlier build, may have left its install.
for product in $(installed_products | awk '{ print $1 }'); do
  run msiexec /x "$product" /qn >/dev/null 2>&1 || true
done
rm -rf "$(dirname "$installed")"

echo "installing $msi"
run msiexec /i "$(windows_path "$msi")" /qn || fail "msiexec /i ended with status $?"
[[ -f "$installed" ]] || fail "no program at $installed_win after the install"
cmp -s "$installed" "$exe" || fail "the installed $installed_win is not the build's $exe"
# The user's own Start menu, not the one of all users.
mapfile -t links < <(find "$WINEPREFIX/drive_c" -name 'Quillmere.lnk')
((${#links[@]} == 1)) || fail "wanted one Quillmere.lnk, found: ${links[*]:-none}"
case "${links[0]}" in
  "$user_home"/*"/Start Menu/Programs/Quillmere.lnk") ;;
  *) fail "the shortcut is not in the user's Start menu: ${links[0]}" ;;
esac
# The link names the installed program (as UTF-16 or as narrow text).
/usr/bin/python3 - "${links[0]}" <<'PY' || fail "the shortcut does not lead to Programs\\Quillmere\\qmere.exe"
import sys
data = open(sys.argv[1], "rb").read().lower()
want = "programs\\quillmere\\qmere.exe"
sys.exit(0 if want.encode() in data or want.encode("utf-16-le") in data else 1)
PY

/usr/bin/python3 "$here/pe_resources.py" "$installed" "$version"

# The installed program by its own path, in a fresh data folder.
data="$user_home/AppData/Roaming/Quillmere"
rm -rf "$data"
shot="$outdir/installed.png"
rm -f "$shot"
env -u QMERE_SPLASH QMERE_WINDOW=1000x700 QMERE_SHOT="$(windows_path "$shot")" QMERE_DEMO=1 QMERE_THEME=light \
  QMERE_NO_UPDATE_CHECK=1 timeout 150 "$here/wine-run" "$installed_win" || fail "the installed program ended with status $?"
[[ -f "$shot" ]] || fail "the installed program left no picture"
if [[ -d "$data/crash-reports" ]] && [[ -n "$(ls -A "$data/crash-reports")" ]]; then
  fail "the installed program left a crash report: $(ls -A "$data/crash-reports")"
fi
/usr/bin/python3 - "$shot" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
assert im.size == (1000, 700), f"the picture is {im.size}, the window 1000 x 700"
lo, hi = im.convert("L").getextrema()
assert hi - lo > 64, f"the picture is nearly uniform ({lo}..{hi}): nothing was drawn"
colours = len(set(im.getdata()))
assert colours > 50, f"only {colours} colours: no calendar in the picture"
print(f"{sys.argv[1]}: {im.size[0]} x {im.size[1]}, {colours} colours")
PY

# With no display to open its window on, the installed program stops with an
# error report whose stack names the program's own files and lines: the
# installed file kept what its crash reports read.
rm -rf "$data"
set +e
env -u DISPLAY -u QMERE_SHOT QMERE_NO_UPDATE_CHECK=1 timeout 60 "$here/wine-run" "$installed_win" 2>"$work/stopped.txt"
status=$?
set -e
((status == 1)) || fail "without a display the installed program ended with status $status, not 1: $(cat "$work/stopped.txt")"
reports=("$data"/crash-reports/crash-*.json)
[[ -f "${reports[0]}" ]] || fail "no crash report from the installed program"
/usr/bin/python3 - "${reports[0]}" <<'PY'
import json, re, sys
stack = json.load(open(sys.argv[1], encoding="utf-8"))["stack"].splitlines()
ours = [line for line in stack if re.search(r" at src/[a-z0-9_/]+\.cpp:[0-9]+$", line)]
# An optimised build may inline main; the shell's start and the window's
# creation stay.
assert len(ours) >= 2 and any(" at src/app/" in line for line in ours), "too few of our lines:\n" + "\n".join(stack)
print(f"crash report stack: {len(ours)} of {len(stack)} lines name our files and lines, e.g. {ours[0]}")
PY
rm -rf "$data"

# The next version, as the updater starts its Installer for a per-user copy.
IFS=. read -r major minor patch <<<"$version"
newer="$major.$minor.$((patch + 1))"
mkdir -p "$work/newer"
cp "$exe" "$work/newer/qmere.exe"
printf 'newer' >>"$work/newer/qmere.exe"
(cd "$work/newer" && wixl -a x64 -D Version="$newer" -D NextVersion="$major.$minor.$((patch + 2))" \
  -o "$work/newer.msi" "$wxs")
run msiexec /i "$(windows_path "$work/newer.msi")" QMEREUPDATE=1 QMERESCOPE=perUser ALLUSERS=2 MSIINSTALLPERUSER=1 /qn ||
  fail "the update's msiexec ended with status $?"
cmp -s "$installed" "$work/newer/qmere.exe" || fail "the update did not replace $installed_win"
# One product in the list of installed programs, the newer: the older one
# went, not left beside it.
versions=$(installed_products | awk '{ print $2 }' | sort | tr '\n' ' ')
[[ "$versions" == "$newer " ]] || fail "installed versions after the update: '${versions}', wanted '$newer'"

run msiexec /x "$(windows_path "$work/newer.msi")" /qn || fail "msiexec /x ended with status $?"
[[ ! -e "$installed" ]] || fail "the removal left $installed_win"
[[ ! -e "${links[0]}" ]] || fail "the removal left the shortcut"
[[ -z "$(installed_products)" ]] || fail "the removal left Quillmere in the list of installed programs"
echo "installed, started, updated and removed: $installed_win"
