#!/usr/bin/env bash
# A fresh clone where scripts/build runs first, before any script has made a
# prefix, and then scripts/qhost plays a video file: the prefix qhost makes
# must have the stand-in decoder, the splitter mapping and the fonts. Then a
# second qhost run finds the prefix current and changes nothing.
#
# fresh_clone_test.sh SOURCE_DIR MEDIA_DIR
set -uo pipefail
src=$1 media=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/fresh-clone.XXXXXX")
clone=$work/sonavire
cleanup() {
  for p in "$clone/build/wineprefix" "$clone/build/wineprefix-plain"; do
    [ -d "$p" ] && WINEPREFIX=$p wineserver -k 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
# Nothing of the calling checkout's set-up: the clone's scripts choose their
# own build folder and prefixes, on this display.
unset WINEPREFIX PLAIN_WINEPREFIX BUILD_DIR SONAVIRE_ROOT SONAVIRE_PRIVATE_DISPLAY
. "$(dirname "$0")/checks.sh"

# The checkout's files as they are now (committed or not), without anything
# built or generated: what a clone of this tree holds.
mkdir -p "$clone"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done | tar --null -T - -cf -) |
    tar -xf - -C "$clone"
else
  (cd "$src" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$clone"
fi
check "the clone has no build folder" [ ! -e "$clone/build" ]

# The build first. Only the programs a user runs are built (the tests'
# executables take minutes more and change nothing here).
(cd "$clone" && scripts/build --target sonavire qhost sonavire_vdec) >"$work/build.txt" 2>&1
check "scripts/build succeeds in the fresh clone" [ $? -eq 0 ] || tail -30 "$work/build.txt"
check "the build made no prefix" [ ! -e "$clone/build/wineprefix" ]

cp "$media/quads-320x240-mpeg4.avi" "$work/clip.avi"
(cd "$work" && timeout 600 "$clone/scripts/qhost" info clip.avi) </dev/null >"$work/info.txt" 2>&1
show "$work/info.txt"
check "qhost info opens the video" [ -f "$work/clip.avi.quota" ]
check "qhost info does not say it found no video" bash -c "! grep -q 'no video' '$work/info.txt'"

(cd "$work" && timeout 600 "$clone/scripts/qhost" render --snap 1=shot.png --out out.wav \
  "$clone/media/demo/testcard.mp4") </dev/null >"$work/render.txt" 2>&1
show "$work/render.txt"
check "the video plays: its picture is taken at 1 s" grep -q 'snapshot at 1.000 s: audio position .* -> shot.png' "$work/render.txt"
check "the picture is saved" [ -s "$work/shot.png" ]
check "no prefix change on the second run" bash -c "! grep -q '^setup:' '$work/render.txt'"
# The server writes the registry into the prefix's files as it ends.
WINEPREFIX=$clone/build/wineprefix wineserver -k 2>/dev/null
check "the prefix maps the window's faces" grep -q '"Palatino"="P052"' "$clone/build/wineprefix/user.reg"

checks_end
